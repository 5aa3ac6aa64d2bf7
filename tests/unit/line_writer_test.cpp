/*
 * Checks how print statements become bytes in a channel's file, bytes on redirected output, or
 * rows on a screen. Each test builds a Rig, which joins a writer to in-memory files and a console,
 * makes print calls and compares what they left behind. Selecting a channel sends the prints that
 * follow to it until a line end, after which they go to the console again. The current column
 * decides how many blanks a zone print adds, and on the console also whether the row is ended
 * before a text that lacks room. Failures are compared by number, with 0 for a call that succeeds.
 */
#include "services/line_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/failure_of.h"
#include "support/fake_file_system.h"
#include "support/memory_streams.h"
#include "support/shown.h"

namespace vastor {
namespace {

using testing::FakeFileSystem;
using testing::MemoryInput;
using testing::MemoryOutput;
using testing::failureOf;
using testing::shown;

std::string blanks(std::size_t n) { return std::string(n, ' '); }
std::string run(char c, std::size_t n) { return std::string(n, c); }


// A line writer on an in-memory file system and a console whose text goes
// either to a redirected standard output or onto the in-memory screen.
struct Rig {
  // The kinds differ in two flags set by partsFor: screen sets outputIsConsole, dumbTerminal sets
  // outputIsTerminal, and redirected leaves both false.
  enum class Output { redirected, screen, dumbTerminal };

  explicit Rig(Output kind = Output::redirected, int width = 80)
      : console(partsFor(kind, width)) {}

  // Runs while the Rig is still being constructed, from the initializer of console. It may take
  // the addresses of in and out because both are declared, and so built, before console.
  ConsoleParts partsFor(Output kind, int width) {
    ConsoleParts parts;
    parts.width = width;
    parts.outputIsConsole = kind == Output::screen;
    parts.outputIsTerminal = kind == Output::dumbTerminal;
    // The console gets pointers into this Rig, so the Rig has to stay where it was built for as
    // long as its console is used.
    parts.input = &in;
    parts.output = &out;
    return parts;
  }

  // Closing first also frees the number, which lets a test open the same channel again on another
  // file afterwards.
  std::string closeAndRead(int number, const std::string& path) {
    channels.closeChannels({number});
    return files.contents(path);
  }

  // Declaration order is construction order here: channels needs files, console needs in and out,
  // and writer needs channels and the console's output. Moving a member above one it uses would
  // hand it an object not yet built.
  FakeFileSystem files;
  FileChannels channels{files};
  MemoryInput in;
  MemoryOutput out;
  Console console;
  LineWriter writer{channels, console.output()};
};

TEST(LineWriterChannel, NotFoundLinesPadTheNameToTheNextZone) {
  struct Case {
    const char* what;
    std::string name;
    // Blanks expected after the name, counted from a column kept in eight bits and zones of 14.
    // For 300 characters the column is 300 - 256 = 44, which is 2 into its zone, so 12 blanks
    // follow; a wider count would give 8. A name that ends exactly on a zone gets a whole zone of
    // 14 more.
    std::size_t blankCount;
  };
  const std::vector<Case> cases = {
      {"GAME.ZIP", "GAME.ZIP", 6},
      {"14 characters", "ABCDEFGHIJKLMN", 14},
      {"empty name", "", 14},
      {"13 characters", "ABCDEFGHIJKLM", 1},
      {"a tab counts nothing", "GAME\t.ZIP", 6},
      {"a LF counts nothing", "A\nB", 12},
      {"a CR starts the count again", "ABCDEFGHIJ\rCD", 12},
      {"high bytes count", "\xE9\xFF", 12},
      {"300 characters", run('N', 300), 12},
      {"255 characters", run('N', 255), 11},
      {"256 characters", run('N', 256), 14},
  };
  for (const Case& c : cases) {
    Rig rig;
    // The name is given in lower case, but the file is read back below in upper case and under the
    // root.
    rig.channels.openChannel("notfound.lst", 4, ChannelMode::output);
    rig.writer.selectOutputChannel(4);
    rig.writer.printToZone(c.name);
    rig.writer.printLine("JOHN DOE");
    const std::string expected = c.name + blanks(c.blankCount) + "JOHN DOE\r\n";
    EXPECT_EQ(shown(rig.closeAndRead(4, "/NOTFOUND.LST")), shown(expected)) << c.what;
    EXPECT_EQ(rig.out.all(), "") << c.what;
  }
}

TEST(LineWriterChannel, RecordLinesAreNeverBroken) {
  Rig rig;
  rig.channels.openChannel("download.new", 3, ChannelMode::output);
  // The 300-character field is longer than any row, and the empty one must leave two commas side
  // by side.
  const std::vector<std::string> first = {"PKZ110",     run('d', 300), "JOHN DOE", "",
                                          "PKZ110.EXE", "  x ",        run('z', 90), "8"};
  const std::vector<std::string> second = {"a", "b", "c", "d", "e", "f", "g", "h"};
  std::string expected;
  for (const auto* record : {&first, &second}) {
    // Needed for each record: the line end of the first gave up the selection, and without this
    // the second record would go to the console.
    rig.writer.selectOutputChannel(3);
    for (std::size_t i = 0; i < 7; ++i) {
      rig.writer.printJoined((*record)[i]);
      rig.writer.printJoined(",");
      expected += (*record)[i] + ",";
    }
    rig.writer.printLine((*record)[7]);
    expected += (*record)[7] + "\r\n";
  }
  EXPECT_EQ(rig.closeAndRead(3, "/DOWNLOAD.NEW"), expected);
  EXPECT_EQ(rig.out.all(), "");
}

TEST(LineWriterChannel, TheSelectionLastsUntilTheLineEnd) {
  Rig rig;
  rig.channels.openChannel("notfound.lst", 4, ChannelMode::output);
  rig.writer.printJoined("on screen ");
  rig.writer.selectOutputChannel(4);
  rig.writer.printJoined("GAME");
  // The column carries over from the print before: GAME and .ZIP make 8, so 6 blanks lead to
  // column 14.
  rig.writer.printToZone(".ZIP");
  rig.writer.printLine("JOHN DOE");
  rig.writer.printJoined("next");
  // A failed selection leaves the console selected.
  EXPECT_EQ(failureOf([&] { rig.writer.selectOutputChannel(9); }), 52);
  // Continues the console line that "next" left open, which shows that the failed selection
  // neither ended that line nor sent this text elsewhere.
  rig.writer.printLine("!");
  EXPECT_EQ(rig.closeAndRead(4, "/NOTFOUND.LST"), "GAME.ZIP" + blanks(6) + "JOHN DOE\r\n");
  EXPECT_EQ(rig.out.all(), "on screen next!\r\n");
}

// Each channel's line has its own column, counted on the opening it began
// on: a line left open on one channel does not move another's zones, and a
// number opened anew (here on another file) starts at column 0.
TEST(LineWriterChannel, EachOpeningOfAChannelHasItsOwnColumn) {
  Rig rig;
  rig.channels.openChannel("a.lst", 3, ChannelMode::output);
  rig.channels.openChannel("b.lst", 4, ChannelMode::output);
  rig.writer.selectOutputChannel(3);
  rig.writer.printToZone("ABCDEFGHIJ");  // column 14, the line left open
  // Switches channels while the line on 3 is still open; nothing is written to 3 to end it.
  rig.writer.selectOutputChannel(4);
  rig.writer.printToZone("ABC");
  rig.writer.printLine("");
  rig.writer.selectOutputChannel(3);
  // Channel 3 resumes at column 14, so XY reaches 16 and 12 blanks lead to 28. Had the column of
  // channel 4 been used, the count would differ only by luck of the zone, so the file's bytes are
  // compared whole.
  rig.writer.printToZone("XY");
  rig.writer.printLine("");
  EXPECT_EQ(rig.closeAndRead(4, "/B.LST"), "ABC" + blanks(11) + "\r\n");
  rig.writer.selectOutputChannel(3);
  rig.writer.printJoined("12345");  // column 5 of this opening
  EXPECT_EQ(rig.closeAndRead(3, "/A.LST"),
            "ABCDEFGHIJ" + blanks(4) + "XY" + blanks(12) + "\r\n12345");
  rig.channels.openChannel("c.lst", 3, ChannelMode::output);
  rig.writer.selectOutputChannel(3);
  // From column 0 the Z is followed by 13 blanks. If column 5 of the earlier opening had been
  // kept, there would be only 8.
  rig.writer.printToZone("Z");
  rig.writer.printLine("");
  EXPECT_EQ(rig.closeAndRead(3, "/C.LST"), "Z" + blanks(13) + "\r\n");
}

TEST(LineWriterChannel, SelectionAndWritingFailures) {
  Rig rig;
  rig.files.addFile("/PATHLIST.IDX", "index");
  rig.files.addFile("/DOWNLOAD.TXT", "a,b\r\n");
  rig.channels.openChannel("pathlist.idx", 1, ChannelMode::binary);
  rig.channels.openChannel("download.txt", 2, ChannelMode::input);
  rig.channels.openChannel("download.new", 3, ChannelMode::output);
  LineWriter& w = rig.writer;
  struct Case {
    const char* what;
    std::function<void()> call;
    // The number of the expected failure, or 0 when the call must succeed.
    int failure;
  };
  // The rows run in order on one Rig and depend on it: the two binary prints use the selection
  // made by the row before them. Moving or removing a row can change what the later ones test.
  const std::vector<Case> cases = {
      {"input channel", [&] { w.selectOutputChannel(2); }, 54},
      {"not open", [&] { w.selectOutputChannel(9); }, 52},
      {"channel 0", [&] { w.selectOutputChannel(0); }, 52},
      {"channel 256", [&] { w.selectOutputChannel(256); }, 52},
      {"channel -1", [&] { w.selectOutputChannel(-1); }, 52},
      // A binary channel is accepted, and fails at its first byte.
      {"binary selected", [&] { w.selectOutputChannel(1); }, 0},
      {"binary, no byte", [&] { w.printJoined(""); }, 0},
      {"binary, a byte", [&] { w.printJoined("x"); }, 54},
      {"binary, a line end", [&] {
         w.selectOutputChannel(1);
         // Even an empty line writes its line end, so this fails where printing an empty text did
         // not.
         w.printLine("");
       }, 54},
      {"closed after selection", [&] {
         w.selectOutputChannel(3);
         // The selection was valid when made; the channel's state is looked at again when the line
         // is written, which then fails as not open.
         rig.channels.closeChannels({3});
         w.printLine("x");
       }, 52},
  };
  for (const Case& c : cases) EXPECT_EQ(failureOf(c.call), c.failure) << c.what;
  // The rejected prints must leave both files exactly as they were.
  EXPECT_EQ(rig.files.contents("/PATHLIST.IDX"), "index");
  EXPECT_EQ(rig.files.contents("/DOWNLOAD.TXT"), "a,b\r\n");

  // The 2 is the distance from here to the selecting call inside the try block. A line added or
  // removed between them breaks the comparison below, so keep them together.
  const unsigned line = __LINE__ + 2;
  try {
    w.selectOutputChannel(2);
    // Without this, a call that throws nothing would skip the handler and the test would pass.
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.where.line(), line);
  }
}

// Print statements and the bytes they leave on a redirected standard output,
// where the console's column is the output's own.
TEST(LineWriterConsole, RedirectedOutputGetsTheLineRoomRule) {
  struct Case {
    const char* what;
    std::function<void(LineWriter&)> print;
    std::string bytes;
  };
  // A text stays on the row if column plus length is at most 80: at column 70, 10 characters fit
  // and 11 do not. A zone advance writes blanks to the next multiple of 14, but ends the row if
  // fewer than 14 columns would be left there: from 56 the next zone is 70, with only 10 left.
  const std::vector<Case> cases = {
      {"80 characters and a line end", [](LineWriter& w) { w.printLine(run('x', 80)); },
       run('x', 80) + "\r\n"},
      {"11 characters at column 70",
       [](LineWriter& w) {
         w.printJoined(run('x', 70));
         w.printJoined(run('y', 11));
       },
       run('x', 70) + "\r\n" + run('y', 11)},
      {"10 characters at column 70",
       [](LineWriter& w) {
         w.printJoined(run('x', 70));
         w.printJoined(run('y', 10));
       },
       run('x', 70) + run('y', 10)},
      {"progress of 55 and a status",
       [](LineWriter& w) {
         // The zone adds one blank to reach 56, and 56 + 24 fills the row to exactly 80.
         w.printToZone(run('p', 55));
         w.printLine(run('s', 24));
       },
       run('p', 55) + " " + run('s', 24) + "\r\n"},
      {"progress of 56 and a status",
       [](LineWriter& w) {
         // Column 56 is already a zone start, so the advance ends the row and the status begins on
         // the next one without a blank.
         w.printToZone(run('p', 56));
         w.printLine(run('s', 23));
       },
       run('p', 56) + "\r\n" + run('s', 23) + "\r\n"},
      {"a fixed status that fits after the zone",
       [](LineWriter& w) {
         w.printToZone(run('p', 10));
         // 14 + 66 is exactly 80, so the text still fits behind the four blanks.
         w.printPlainLine(run('s', 66));
         w.printPlainLine(run('t', 3));
       },
       run('p', 10) + blanks(4) + run('s', 66) + "\r\n" + run('t', 3) + "\r\n"},
      {"a fixed status one too long for the row",
       [](LineWriter& w) {
         w.printToZone(run('p', 10));
         // 14 + 67 is 81. The four blanks were written by the print before and stay at the end of
         // the first line.
         w.printPlainLine(run('s', 67));
       },
       run('p', 10) + blanks(4) + "\r\n" + run('s', 67) + "\r\n"},
      {"zone at column 0", [](LineWriter& w) { w.printToZone(""); }, blanks(14)},
      {"zones up to column 56, then the row ends",
       [](LineWriter& w) {
         w.printJoined(run('x', 52));
         // The first advance goes from 52 to 56 with four blanks; the second finds no full zone
         // left and writes a line end instead.
         w.printToZone("");
         w.printToZone("");
         w.printJoined("z");
       },
       run('x', 52) + blanks(4) + "\r\nz"},
      {"empty line", [](LineWriter& w) { w.printLine(""); }, "\r\n"},
      {"longer than a row, not at column 0",
       [](LineWriter& w) {
         w.printJoined("abcde");
         // The row is ended because 5 + 100 exceeds 80, but the text itself then goes out
         // unbroken, as no line end is put inside it.
         w.printLine(run('y', 100));
       },
       "abcde\r\n" + run('y', 100) + "\r\n"},
      {"256 or more never fit, at column 0 nothing comes first",
       [](LineWriter& w) {
         w.printLine(run('y', 300));
       },
       run('y', 300) + "\r\n"},
      {"a tab moves the column to the next tab stop",
       [](LineWriter& w) {
         // The tab takes the column from 1 to 8 and b makes it 9, so the 71 characters that follow
         // fill the row and the last one needs a new line.
         w.printJoined("a\tb");
         w.printJoined(run('x', 71));
         w.printJoined("!");
       },
       "a\tb" + run('x', 71) + "\r\n!"},
      {"control bytes of the data", [](LineWriter& w) { w.printLine("A\rB\nC"); },
       "A\r\nB\r\nC\r\n"},
  };
  for (const Case& c : cases) {
    Rig rig;
    c.print(rig.writer);
    EXPECT_EQ(shown(rig.out.all()), shown(c.bytes)) << c.what;
  }
}

// The text may have at most 80 characters: the subtraction is unsigned, and a longer text would
// ask for a huge number of blanks.
std::string row(const std::string& text) { return text + blanks(80 - text.size()); }

// The same statements on the screen, with its pending column at the end of
// a full row.
TEST(LineWriterConsole, ScreenRowsAndCursor) {
  struct Case {
    const char* what;
    std::function<void(LineWriter&)> print;
    std::vector<std::string> rows;  // rows 1 on
    // Both count from 1. Column 81 on this 80-column screen means the row is full and the cursor
    // has not yet moved on; a line end from there goes to the next row without leaving an empty
    // one.
    int cursorRow, cursorColumn;
  };
  const std::vector<Case> cases = {
      {"80 characters and a line end", [](LineWriter& w) { w.printLine(run('x', 80)); },
       {run('x', 80), ""}, 2, 1},
      {"11 characters at column 70",
       [](LineWriter& w) {
         w.printJoined(run('x', 70));
         w.printJoined(run('y', 11));
       },
       {run('x', 70), run('y', 11)}, 2, 12},
      {"10 characters at column 70",
       [](LineWriter& w) {
         w.printJoined(run('x', 70));
         w.printJoined(run('y', 10));
       },
       {run('x', 70) + run('y', 10), ""}, 1, 81},
      {"progress of 55 and a status",
       [](LineWriter& w) {
         w.printToZone(run('p', 55));
         w.printLine(run('s', 24));
       },
       {run('p', 55) + " " + run('s', 24), ""}, 2, 1},
      {"progress of 56 and a status",
       [](LineWriter& w) {
         w.printToZone(run('p', 56));
         w.printLine(run('s', 23));
       },
       {run('p', 56), run('s', 23), ""}, 3, 1},
      {"zone at column 0", [](LineWriter& w) { w.printToZone(""); }, {""}, 1, 15},
      {"empty line", [](LineWriter& w) { w.printLine(""); }, {"", ""}, 2, 1},
      {"longer than a row, not at column 0",
       [](LineWriter& w) {
         w.printJoined("abcde");
         // After the early line end the screen itself wraps the 100 characters into 80 and 20,
         // which leaves the cursor at column 21 of row 3. Redirected output gets the same text in
         // one piece.
         w.printJoined(run('y', 100));
       },
       {"abcde", run('y', 80), run('y', 20)}, 3, 21},
      {"a CR of the data", [](LineWriter& w) { w.printJoined("AB\rCD"); }, {"AB", "CD"}, 2, 3},
  };
  for (const Case& c : cases) {
    Rig rig(Rig::Output::screen);
    c.print(rig.writer);
    for (std::size_t r = 0; r < c.rows.size(); ++r)
      EXPECT_EQ(rig.console.screen().rowText(static_cast<int>(r + 1)), row(c.rows[r]))
          << c.what << ", row " << r + 1;
    EXPECT_EQ(rig.console.screen().cursorRow(), c.cursorRow) << c.what;
    EXPECT_EQ(rig.console.screen().cursorColumn(), c.cursorColumn) << c.what;
    // What goes to the screen must not also be written to the output stream.
    EXPECT_EQ(rig.out.all(), "") << c.what;
  }
}

// Everything a console shows and has written, for comparing two of them.
std::string stateOf(const Rig& rig) {
  const TextScreen& screen = rig.console.screen();
  std::string state = "cursor " + std::to_string(screen.cursorRow()) + "," +
                      std::to_string(screen.cursorColumn()) + "\n";
  // The bar after each row makes its trailing blanks visible when two states differ.
  for (int r = 1; r <= screen.height(); ++r) state += screen.rowText(r) + "|\n";
  return state + "out: " + shown(rig.out.all());
}

// A candidate line taken once and written for a candidate does what the
// start's replay, the candidate's print to the zone and the status line do:
// whatever the start's length, control bytes and line ends, whatever the
// candidate's length, from the bottom row (where line ends scroll), on the
// screen, redirected and on a dumb terminal.
TEST(LineWriterConsole, ATakenCandidateLineIsWhatItsPrintsGive) {
  // Lengths are chosen around the row's limits. The second start has 9 + 30 + 2 + 6 + 9 = 56
  // characters, so the zone advance after a candidate of up to 12 has no full zone left and ends
  // the row.
  const std::vector<std::string> starts = {
      "Checking A.ZIP, BOB against ",
      "Checking " + run('N', 30) + ", " + run('W', 6) + " against ",  // candidate ends the row
      "Checking " + run('N', 50) + ", W against ",                   // no room for the candidate
      "Checking " + run('N', 75) + ", WHO against ",                 // longer than a row
      "Checking TAB\tNAME, A\x0e\x1b\x7f\xe9 against ",
      "Checking A.ZIP, W\rHO against ",                            // a line end of the data
      "",
  };
  const std::string status = "Not found             ";
  for (const Rig::Output kind :
       {Rig::Output::redirected, Rig::Output::screen, Rig::Output::dumbTerminal}) {
    for (const std::string& startText : starts) {
      for (std::size_t length = 1; length <= 12; ++length) {
        SCOPED_TRACE(shown(startText) + " / " + std::to_string(length) + " / " +
                     std::to_string(static_cast<int>(kind)));
        // Two consoles of the same kind get the same history; one then uses the captured line and
        // the other the separate prints, so any difference comes from the capture.
        Rig taken(kind);
        Rig printed(kind);
        // The last character is a high byte, and one C fewer keeps the whole candidate at exactly
        // the length under test.
        const std::string candidate = run('C', length - 1) + "\xb3";
        for (Rig* rig : {&taken, &printed}) {
          rig->writer.printLine("earlier");
          rig->console.rows().moveToRow(24);
        }
        LineWriter& w = taken.writer;
        // The prints up to endConsoleCapture are collected and not shown. Were they written as
        // well, the redirected output of this console would hold the start once too often.
        w.beginConsoleCapture();
        w.printJoined(startText);
        const CapturedText start = w.endConsoleCapture();
        // Only the candidate's length is fixed here, not its text, which is why one prepared line
        // can serve different candidates of that length.
        const CandidateLine line = w.captureCandidateLine(start, length, status);
        // Twice, the second time over what the first left.
        for (int time = 0; time < 2; ++time) {
          taken.console.rows().moveToRow(24);
          w.printCandidateLine(line, candidate);
          printed.console.rows().moveToRow(24);
          printed.writer.printJoined(startText);
          printed.writer.printToZone(candidate);
          printed.writer.printPlainLine(status);
          EXPECT_EQ(stateOf(taken), stateOf(printed)) << "time " << time;
          // The column is compared on its own because stateOf does not show it, yet it decides
          // whether the next print fits.
          EXPECT_EQ(taken.console.output().column(), printed.console.output().column());
        }
        // A candidate one character longer than the line was prepared for is refused, as its
        // blanks and line ends were worked out for the other length.
        EXPECT_THROW(w.printCandidateLine(line, candidate + "X"), std::logic_error);
      }
    }
  }
}

// The widest screen is 255 columns (a wider one asked for is taken as 255):
// a text of 255 fits on an empty row, one of 256 fits nowhere and wraps.
TEST(LineWriterConsole, NoTextOf256OrMoreFitsEvenOnTheWidestScreen) {
  Rig rig(Rig::Output::screen, 300);
  const TextScreen& screen = rig.console.screen();
  ASSERT_EQ(screen.width(), 255);
  rig.writer.printLine(run('x', 255));
  // It starts at column 0 of row 2, so no line end comes first; 255 characters fill that row and
  // the last one wraps to row 3.
  rig.writer.printJoined(run('y', 256));
  EXPECT_EQ(screen.rowText(1), run('x', 255));
  EXPECT_EQ(screen.rowText(2), run('y', 255));
  EXPECT_EQ(screen.rowText(3), "y" + blanks(254));
  EXPECT_EQ(screen.cursorRow(), 3);
  EXPECT_EQ(screen.cursorColumn(), 2);
}

// A console of 255 columns is still a console: the line-room rule ends its
// rows as on 80 columns (only an output channel's line has no limit).
TEST(LineWriterConsole, TheWidestScreenKeepsTheLineRoomRule) {
  struct Case {
    const char* what;
    std::function<void(LineWriter&)> print;
    std::string row1, row2;
  };
  // Same rule with 255 as the limit: 250 + 10 is too long and 250 + 5 fits exactly. From 224 the
  // next zone is 238, which leaves 17 columns, so blanks are written; from 240 it is 252, which
  // leaves 3, so the row ends.
  const std::vector<Case> cases = {
      {"10 characters at column 250",
       [](LineWriter& w) {
         w.printJoined(run('x', 250));
         w.printJoined(run('y', 10));
       },
       run('x', 250), run('y', 10)},
      {"5 characters at column 250 fit",
       [](LineWriter& w) {
         w.printJoined(run('x', 250));
         w.printJoined(run('y', 5));
       },
       run('x', 250) + run('y', 5), ""},
      {"a zone advance at column 240 ends the row",
       [](LineWriter& w) {
         w.printToZone(run('p', 240));
         w.printJoined("s");
       },
       run('p', 240), "s"},
      {"a zone advance at column 224 writes blanks",
       [](LineWriter& w) {
         w.printToZone(run('p', 224));
         w.printJoined("s");
       },
       run('p', 224) + blanks(14) + "s", ""},
  };
  for (const Case& c : cases) {
    Rig rig(Rig::Output::screen, 255);
    c.print(rig.writer);
    const TextScreen& screen = rig.console.screen();
    // As in row, the expected texts must not exceed the width, here 255, or the unsigned
    // difference wraps.
    EXPECT_EQ(screen.rowText(1), c.row1 + blanks(255 - c.row1.size())) << c.what;
    EXPECT_EQ(screen.rowText(2), c.row2 + blanks(255 - c.row2.size())) << c.what;
  }
}

}  // namespace
}  // namespace vastor

namespace vastor {
namespace {

// A silenced console takes nothing, on the screen or redirected; a channel
// selected for the statement is written as before, zones and all.
TEST(LineWriterSilenced, ConsolePrintsVanishChannelPrintsStay) {
  for (Rig::Output kind : {Rig::Output::redirected, Rig::Output::screen}) {
    Rig rig(kind);
    rig.channels.openChannel("notfound.lst", 4, ChannelMode::output);
    rig.writer.silenceConsole();
    rig.writer.printJoined("Checking ");
    rig.writer.printToZone("A.ZIP");
    rig.writer.printLine("Not found");
    // Selected after the console was silenced, to show that silencing does not reach channels.
    rig.writer.selectOutputChannel(4);
    rig.writer.printToZone("B.ZIP");
    rig.writer.printLine("BOB");
    // The line end before this gave up the channel, so this text goes to the silenced console and
    // must be missing from the file too.
    rig.writer.printLine("after the selection: the console again");
    EXPECT_EQ(rig.out.all(), "");
    // The cursor has not left its starting place, so even the line ends were swallowed.
    EXPECT_EQ(rig.console.screen().cursorColumn(), 1);
    EXPECT_EQ(rig.console.screen().cursorRow(), 1);
    EXPECT_EQ(rig.closeAndRead(4, "/NOTFOUND.LST"), "B.ZIP         BOB\r\n");
  }
}

}  // namespace
}  // namespace vastor
