// The console around the model: the key poll's translation, a redirected
// standard input, the wait, deferred presentation, the display's cursor and
// bell, the order of the end, device channels and the resize signal; and the
// console's redirected form with its output column.
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/process.h"
#ifdef _WIN32
#include "platform/win32_process.h"
#endif
#include "services/console.h"
#include "support/fake_clock.h"
#include "support/fake_display.h"
#include "support/fake_keyboard.h"
#include "support/memory_streams.h"

namespace vastor {
namespace {

using Kind = KeyEvent::Kind;

std::string blanks(int count) { return std::string(static_cast<std::size_t>(count), ' '); }

struct Rig {
  testing::FakeKeyboard keyboard;
  testing::FakeDisplay display;
  testing::FakeClock clock;
  testing::MemoryInput input;
  testing::MemoryOutput output;

  explicit Rig(bool inputIsConsole = true, bool outputIsConsole = true,
               std::string inputBytes = {})
      : input(std::move(inputBytes)) {
    ConsoleParts parts;
    parts.inputIsConsole = inputIsConsole;
    parts.outputIsConsole = outputIsConsole;
    parts.keyboard = inputIsConsole ? &keyboard : nullptr;
    parts.display = &display;
    parts.clock = &clock;
    parts.input = &input;
    parts.output = &output;
    console = std::make_unique<Console>(parts);
  }
  std::unique_ptr<Console> console;
};

TEST(PollKey, TranslatesTheQueuedKey) {
  struct Case {
    std::string name;
    std::vector<KeyEvent> keys;
    std::string expected;
    std::size_t left;  // keys still waiting afterwards
  };
  const std::vector<Case> cases = {
      {"nothing", {}, "", 0},
      {"letter", {{Kind::character, 'y'}}, "y", 0},
      {"only the first", {{Kind::character, 'y'}, {Kind::character, 'n'}}, "y", 1},
      {"Ctrl+C", {{Kind::character, 3}}, "\x03", 0},
      {"Enter", {{Kind::character, 13}}, "\r", 0},
      {"code 255", {{Kind::character, 255}}, "\xff", 0},
      {"F1", {{Kind::extended, 59}}, std::string("\0;", 2), 0},
      {"Ctrl+2", {{Kind::extended, 3}}, std::string("\0\x03", 2), 0},
      {"Shift+Tab", {{Kind::extended, 15}}, std::string("\0\x0f", 2), 0},
      {"Alt+Z", {{Kind::extended, 44}}, std::string("\0,", 2), 0},
      {"Alt+F10", {{Kind::extended, 113}}, std::string("\0q", 2), 0},
      {"Alt+F12", {{Kind::extended, 140}}, std::string("\0\x8c", 2), 0},
      {"Del", {{Kind::extended, 83}}, std::string("\0S", 2), 0},
      {"Ctrl+PgUp", {{Kind::extended, 132}}, std::string("\0\x84", 2), 0},
      {"Ctrl+Up is not in the table", {{Kind::extended, 141}, {Kind::character, 'y'}}, "", 1},
      {"numeric pad 5 is not either", {{Kind::extended, 76}}, "", 0},
      {"Alt+Backspace neither", {{Kind::extended, 14}}, "", 0},
      {"253 is taken and dropped", {{Kind::character, 253}, {Kind::character, 'y'}}, "", 1},
      {"224 marks an extended key", {{Kind::character, 224}}, "", 0},
      {"240 too", {{Kind::character, 240}}, "", 0},
      {"break alone", {{Kind::breakKey, 0}}, "", 0},
      {"break, then a key", {{Kind::breakKey, 0}, {Kind::breakKey, 0}, {Kind::character, 'y'}},
       "y", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    for (const KeyEvent& key : c.keys) rig.keyboard.press(key);
    EXPECT_EQ(rig.console->keys().pollKey(), c.expected);
    EXPECT_EQ(rig.keyboard.waiting(), c.left);
  }
}

// Every scan code against the keyboard's table as it is documented: the
// poll takes these extended keys and drops every other one.
TEST(PollKey, TakesTheExtendedKeysOfTheTableAndNoOther) {
  auto inTable = [](int scan) {
    const int runs[][2] = {{3, 3},     {15, 15},   {16, 25},   {30, 38},  {44, 50},
                           {59, 68},   {71, 73},   {75, 75},   {77, 77},  {79, 83},
                           {84, 113},  {114, 119}, {120, 131}, {132, 132}, {133, 140}};
    for (const auto& run : runs)
      if (scan >= run[0] && scan <= run[1]) return true;
    return false;
  };
  for (int scan = 0; scan < 256; ++scan) {
    Rig rig;
    rig.keyboard.press({Kind::extended, static_cast<std::uint8_t>(scan)});
    const std::string expected = inTable(scan) ? std::string{'\0', static_cast<char>(scan)} : "";
    EXPECT_EQ(rig.console->keys().pollKey(), expected) << "scan " << scan;
  }
}

TEST(PollKey, RedirectedInputGivesItsBytesThenEndsQuietly) {
  Rig rig(false, false, std::string("a\xfe\x00", 3));
  EXPECT_EQ(rig.console->keys().pollKey(), "a");
  EXPECT_EQ(rig.console->keys().pollKey(), "\xfe");  // 254 is a key like any other
  EXPECT_EQ(rig.console->keys().pollKey(), std::string(1, '\0'));
  try {
    rig.console->keys().pollKey();
    ADD_FAILURE() << "no end";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.kind, EndKind::quiet);
  }
  EXPECT_EQ(rig.input.consumed(), 3u);
}

TEST(PollKey, RedirectedInputIsReadEvenWithTheScreenAsOutput) {
  Rig rig(false, true, "k");
  rig.keyboard.type("x");  // a keyboard that is not the input is not read
  EXPECT_EQ(rig.console->keys().pollKey(), "k");
  EXPECT_EQ(rig.keyboard.waiting(), 1u);
}

TEST(PollKey, ConsoleTextIsFlushedBeforeARedirectedRead) {
  Rig rig(false, false, "yz");
  rig.console->output().putScreenText("Checking A.ZIP");
  rig.console->keys().pollKey();
  EXPECT_EQ(rig.output.flushed(), "Checking A.ZIP");
  rig.console->output().putScreenText("\r");
  EXPECT_EQ(rig.console->keys().readInputByte(), 'z');
  EXPECT_EQ(rig.output.flushed(), "Checking A.ZIP\r\n");
  EXPECT_EQ(rig.console->keys().readInputByte(), StandardInput::ended);
}

TEST(WaitKey, SkipsDroppedKeysAndDeliversTheBreakKey) {
  Rig rig;
  rig.keyboard.press({Kind::character, 253});
  rig.keyboard.press({Kind::extended, 141});
  rig.keyboard.press({Kind::character, 224});
  rig.keyboard.press({Kind::breakKey, 0});
  rig.keyboard.press({Kind::extended, 59});
  EXPECT_EQ(rig.console->keys().waitKey(), (KeyEvent{Kind::breakKey, 0}));
  EXPECT_EQ(rig.console->keys().waitKey(), (KeyEvent{Kind::extended, 59}));
}

TEST(WaitKey, PresentsTheModelAndFlushesBeforeWaiting) {
  Rig rig(true, false);
  rig.console->editing().screen().putText("Do you want to abort this process? ");
  rig.console->output().putScreenText("report");
  rig.keyboard.type("y");
  rig.console->keys().waitKey();
  ASSERT_EQ(rig.display.count("present"), 1);
  EXPECT_EQ(rig.display.shownRow(1).substr(0, 36), "Do you want to abort this process? .");
  EXPECT_EQ(rig.output.flushed(), "report");
}

TEST(WaitKey, TakeKeyEventLooksWithoutWaiting) {
  Rig rig;
  KeyEvent key;
  EXPECT_FALSE(rig.console->keys().takeKeyEvent(key));
  rig.keyboard.press({Kind::extended, 76});
  rig.keyboard.type("ab");
  ASSERT_TRUE(rig.console->keys().takeKeyEvent(key));
  EXPECT_EQ(key, (KeyEvent{Kind::character, 'a'}));
  rig.console->keys().emptyKeyQueue();
  EXPECT_FALSE(rig.console->keys().takeKeyEvent(key));
}

TEST(DeferredPresentation, AFloodOfProgressLinesCostsAFewFrames) {
  Rig rig;
  constexpr int lines = 100'000;
  std::string last;
  for (int i = 0; i < lines; ++i) {
    rig.console->rows().moveToRow(10);
    last = "Checking FILE" + std::to_string(i) + ".ZIP, A USER against NAME" + std::to_string(i);
    rig.console->output().putScreenText(last);
    rig.console->output().putScreenChar(13);
    EXPECT_EQ(rig.console->keys().pollKey(), "");
    rig.clock.advance(10);  // one second in all
  }
  const int framesDuringTheRun = rig.display.count("present");
  rig.console->presentation().present();

  EXPECT_GE(framesDuringTheRun, 30);
  EXPECT_LE(framesDuringTheRun, 80);
  EXPECT_LT(rig.clock.reads(), lines / 10);  // the clock is not read per line
  EXPECT_EQ(rig.display.shownRow(10).substr(0, last.size()), last);
}

TEST(DeferredPresentation, NothingChangedMeansNoFrame) {
  Rig rig;
  rig.console->output().putScreenText("x");
  rig.console->presentation().present();
  rig.console->presentation().present();
  rig.console->rows().moveToRow(1);  // the hidden cursor on its row is no change worth a frame
  rig.console->presentation().present();
  EXPECT_EQ(rig.display.count("present"), 1);
  // On another row it is: a window smaller than the model shows its rows.
  rig.console->rows().moveToRow(3);
  rig.console->presentation().present();
  ASSERT_EQ(rig.display.count("present"), 2);
  EXPECT_EQ(rig.display.frames().back().cursorRow, 3);
}

TEST(DeferredPresentation, BellsGoWithTheNextFrame) {
  Rig rig;
  rig.console->editing().beep();
  rig.console->editing().beep();
  rig.console->editing().beep();
  rig.console->presentation().present();
  ASSERT_EQ(rig.display.frames().size(), 1u);
  EXPECT_EQ(rig.display.frames()[0].bells, 3);  // the display rings once for them
  rig.console->presentation().present();
  EXPECT_EQ(rig.display.bellsPassed(), 3);
}

TEST(DisplayCursor, ShownForTheEditorAtTheModelsCursor) {
  Rig rig;
  rig.console->rows().moveToRow(4);
  rig.console->output().putScreenText("Do you want? ab");
  rig.console->editing().showCursor(false);
  rig.console->editing().hideCursor();
  rig.console->editing().showCursor(true);
  const std::vector<std::string> expected = {"present", "show 4,16 overwrite", "hide",
                                             "show 4,16 insert"};
  EXPECT_EQ(rig.display.calls(), expected);
}

TEST(Ending, PresentsPlacesThenNeverPresentsAgain) {
  Rig rig;
  rig.console->rows().moveToRow(7);
  rig.console->output().putScreenText("partial");
  rig.console->editing().screen().setLabelRow(true);
  rig.console->presentation().beginEnding();
  rig.console->presentation().writeStandardOutput("\r\nFile not found");
  rig.console->output().putScreenText("more");
  rig.console->presentation().present();
  rig.console->presentation().pauseBriefly();
  rig.console->presentation().finishEnding();
  rig.console->presentation().finishEnding();

  // The ending's text is written through the display at the model's cursor.
  const std::vector<std::string> expected = {"present", "place 7,8", "write \r\nFile not found",
                                             "finish label"};
  EXPECT_EQ(rig.display.calls(), expected);
  EXPECT_EQ(rig.output.all(), "");
  EXPECT_EQ(rig.clock.sleeps().size(), 1u);
  EXPECT_FALSE(rig.console->screen().labelRowOn());
  EXPECT_EQ(rig.display.shownRow(7).substr(0, 8), "partial.");
}

TEST(Ending, WithoutTheLabelRowAndWithoutADisplay) {
  Rig rig;
  rig.console->presentation().beginEnding();
  rig.console->presentation().finishEnding();
  EXPECT_EQ(rig.display.calls().back(), "finish");

  testing::MemoryOutput output;
  ConsoleParts parts;
  parts.output = &output;
  Console console(parts);
  console.output().putScreenText("bye\r");
  console.presentation().beginEnding();
  console.presentation().writeStandardOutput("*Break*");
  console.presentation().pauseBriefly();  // no clock: no sleep, nothing breaks
  console.presentation().finishEnding();
  EXPECT_EQ(output.flushed(), "bye\r\n*Break*");
}

TEST(DeviceChannels, KeyboardBytesAndScreenBytes) {
  Rig rig;
  rig.keyboard.press({Kind::extended, 59});
  rig.keyboard.press({Kind::character, 'q'});
  EXPECT_EQ(rig.console->devices().readDeviceByte(), 0);
  EXPECT_EQ(rig.console->devices().readDeviceByte(), 59);
  EXPECT_EQ(rig.console->devices().readDeviceByte(), 'q');
  rig.console->devices().writeDeviceByte('Z');
  EXPECT_EQ(rig.console->screen().cellCode(1, 1), 'Z');

  Rig redirected(false, false, "k");
  EXPECT_EQ(redirected.console->devices().readDeviceByte(), 'k');
  EXPECT_EQ(redirected.console->devices().readDeviceByte(), -1);
  redirected.console->devices().writeDeviceByte('\n');
  EXPECT_EQ(redirected.output.all(), "\r\n");
}

TEST(Signals, ResizeRedrawsEveryKnownCell) {
  ProcessSignals::install();
  Rig rig;
  rig.console->output().putScreenText("shown");
  rig.console->presentation().present();
#ifdef _WIN32
  win32::noteResize();  // what the keyboard does on the console's resize event
#else
  std::raise(SIGWINCH);
#endif
  for (int i = 0; i < 64; ++i) rig.console->keys().pollKey();
  const std::vector<std::string> expected = {"present", "redraw", "present"};
  EXPECT_EQ(rig.display.calls(), expected);
  EXPECT_EQ(rig.display.frames().back().width, 80);  // W and H are kept
  EXPECT_EQ(rig.display.shownRow(1).substr(0, 6), "shown.");
}

// ---- The console with standard output redirected.

// `dumbTerminal`: standard output is a terminal that is not the console.
struct RedirectedConsole {
  explicit RedirectedConsole(bool dumbTerminal = false, bool utf8 = false)
      : console([&] {
          ConsoleParts parts;
          parts.input = &input;
          parts.output = &output;
          parts.outputIsTerminal = dumbTerminal;
          parts.glyphsInUtf8 = utf8;
          parts.startRow = 5;
          parts.startColumn = 1;
          return parts;
        }()) {}
  testing::MemoryOutput output;
  testing::MemoryInput input;
  Console console;
};

TEST(RedirectedOutput, LineEndsBecomeCrLfAndNulIsNotWritten) {
  RedirectedConsole r;
  r.console.output().putScreenText(std::string("ab\rc\nd\r\n\x00" "e\x07\x09" "f\x0b\x0c\x1d", 16));
  EXPECT_EQ(r.output.all(),
            std::string("ab\r\nc\r\nd\r\n\r\ne\x07\x09" "f\x0b\x0c\x1d", 19));
  // The screen is left alone.
  EXPECT_FALSE(r.console.screen().cellKnown(5, 1));
  EXPECT_EQ(r.console.rows().currentRow(), 5);
}

TEST(RedirectedOutput, ColumnFollowsTheBytesWritten) {
  struct Case {
    std::string text;
    int column;  // 0-based, as the line writer sees it
  };
  const std::vector<Case> cases = {
      {"", 0},         {"abc", 3},          {"abc\r", 0},        {"abc\n", 0},
      {"abc\x0b", 0},  {"abc\x0c", 0},      {"\t", 8},           {"abc\t", 8},
      {"1234567\t", 8}, {"12345678\t", 16}, {std::string("a\0", 2), 1},
      {"a\x07", 2},    {"a\x1c", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RedirectedConsole r;
    r.console.output().putScreenText(c.text);
    EXPECT_EQ(r.console.output().column(), c.column);
  }
}

TEST(RedirectedOutput, ScreenOperationsStillActOnTheModel) {
  RedirectedConsole r;
  r.console.rows().clearScreen();
  EXPECT_EQ(r.console.rows().currentRow(), 1);
  EXPECT_EQ(r.console.screen().rowText(25), blanks(80));
  r.console.rows().moveToRow(24);
  r.console.output().putScreenText("text\r");
  EXPECT_EQ(r.console.rows().currentRow(), 24);
  EXPECT_EQ(r.console.screen().rowText(24), blanks(80));
  EXPECT_THROW(r.console.rows().moveToRow(26), Failure);
  EXPECT_EQ(r.output.all(), "text\r\n");
  EXPECT_EQ(r.console.output().width(), 80);
}

TEST(RedirectedOutput, BeepIsTheBellByte) {
  RedirectedConsole r;
  r.console.output().putScreenText("ab");
  r.console.editing().beep();
  EXPECT_EQ(r.output.all(), "ab\x07");
  EXPECT_EQ(r.console.output().column(), 3);
}

// A dumb terminal gets the bytes a file gets, in the same columns, except
// that no byte of the data acts on it as a control code: a tab is its blanks,
// VT and FF a line end (the column they give), every other byte below 32 or
// from 127 its glyph. The program's own bell still rings.
TEST(RedirectedOutput, DumbTerminalShowsTheDataAsGlyphs) {
  struct Case {
    const char* name;
    std::string text;
    std::string utf8;   // what a UTF-8 locale shows
    std::string ascii;  // what another locale shows
    int column;
  };
  const std::vector<Case> cases = {
      {"plain text", "Checking A.ZIP", "Checking A.ZIP", "Checking A.ZIP", 14},
      {"tab", "ab\tc", "ab      c", "ab      c", 9},
      {"line ends and NUL", std::string("a\rb\n\0c", 6), "a\r\nb\r\nc", "a\r\nb\r\nc", 1},
      {"vertical tab and form feed", "a\x0b" "b\x0c", "a\r\nb\r\n", "a\r\nb\r\n", 0},
      {"escape and bell", "\x1b[31m\x07", "\xe2\x86\x90[31m\xe2\x80\xa2", "?[31m?", 6},
      {"cursor moves, DEL, high bytes", "\x1c\x1f\x7f\x9b\xe1",
       "\xe2\x88\x9f\xe2\x96\xbc\xe2\x8c\x82\xc2\xa2\xc3\x9f", "?????", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool utf8 : {true, false}) {
      RedirectedConsole dumb(true, utf8);
      dumb.console.output().putScreenText(c.text);
      EXPECT_EQ(dumb.output.all(), utf8 ? c.utf8 : c.ascii);
      RedirectedConsole file;
      file.console.output().putScreenText(c.text);
      EXPECT_EQ(dumb.console.output().column(), file.console.output().column());
      EXPECT_EQ(dumb.console.output().column(), c.column);
    }
  }
  RedirectedConsole dumb(true, true);
  dumb.console.output().putScreenText("ab");
  dumb.console.editing().beep();
  EXPECT_EQ(dumb.output.all(), "ab\x07");
}

TEST(ConsoleOutput, ColumnIsTheScreenCursorsOnTheConsole) {
  testing::MemoryOutput output;
  ConsoleParts parts;
  parts.outputIsConsole = true;
  parts.output = &output;
  Console console(parts);
  console.output().putScreenText(std::string(80, 'x'));
  EXPECT_EQ(console.output().column(), 80);
  console.output().putScreenText("\r\tab");
  EXPECT_EQ(console.output().column(), 10);
  EXPECT_EQ(output.all(), "");  // console text goes to the screen only
}

// What the whole console shows and has written, for comparing two of them.
std::string stateOf(Rig& rig) {
  const TextScreen& screen = rig.console->screen();
  std::string state = "cursor " + std::to_string(screen.cursorRow()) + "," +
                      std::to_string(screen.cursorColumn()) + " column " +
                      std::to_string(rig.console->output().column()) + "\n";
  for (int row = 1; row <= screen.height(); ++row) state += screen.rowText(row) + "|\n";
  return state + "out: " + rig.output.all();
}

TEST(Capture, TheReplayDoesWhatThePrintsDidAndTheCaptureLeavesNothing) {
  // Pieces as the line writer hands them over, from the start of the
  // bottom row (so that line ends scroll), on the screen and redirected.
  const std::vector<std::vector<std::string>> statements = {
      {"Checking ", "A.ZIP", ", ", "BOB", " against "},
      {"Checking ", std::string(70, 'N'), "\r", ", ", "BOB", " against "},
      {"tab\there", "\r", "bell\x07", std::string("nul\0", 4), "right\x1c"},
      {"wraps " + std::string(100, 'w')},
      {"clears\x0c", "after"},
      {std::string(79, 'r'), "\x1c\x1c", "at the bottom row's end 28 stays"},
  };
  for (bool screen : {true, false}) {
    for (const auto& pieces : statements) {
      SCOPED_TRACE(pieces.front() + (screen ? " on the screen" : " redirected"));
      Rig capturing(true, screen);
      Rig printing(true, screen);
      for (Rig* rig : {&capturing, &printing}) {
        rig->console->output().putScreenText("earlier text\r");
        rig->console->rows().moveToRow(24);
      }
      const std::string before = stateOf(capturing);
      const std::size_t framesBefore = capturing.display.frames().size();
      ConsoleOutput out = capturing.console->output();
      out.beginCapture();
      for (const std::string& piece : pieces) {
        out.putScreenText(piece);
        printing.console->output().putScreenText(piece);
        // The line writer measures the captured text as it would the text.
        EXPECT_EQ(out.column(), printing.console->output().column());
      }
      const CapturedText captured = out.endCapture();
      EXPECT_EQ(stateOf(capturing), before);
      EXPECT_EQ(capturing.display.frames().size(), framesBefore);
      out.replay(captured);
      EXPECT_EQ(stateOf(capturing), stateOf(printing));
      EXPECT_EQ(capturing.console->editing().screen().takeChanges().bells,
                printing.console->editing().screen().takeChanges().bells);
    }
  }
}

// A replay is the prints' bytes written straight, so it is only what the
// prints would do from where they were taken: from a later column the
// line-room rule could have ended the line before them, on another row the
// cursor codes could have moved otherwise. Anywhere else it is refused.
TEST(Capture, AReplayAwayFromWhereTheCaptureBeganIsRefused) {
  for (bool screen : {true, false}) {
    SCOPED_TRACE(screen ? "on the screen" : "redirected");
    Rig rig(true, screen);
    ConsoleOutput out = rig.console->output();
    rig.console->rows().moveToRow(10);
    out.beginCapture();
    out.putScreenText("Checking " + std::string(60, 'N') + ", BOB against ");
    const CapturedText captured = out.endCapture();
    out.putScreenText("abc");
    const std::string before = stateOf(rig);
    EXPECT_THROW(out.replay(captured), std::logic_error) << "column 4";
    out.putScreenText("\r");
    rig.console->rows().moveToRow(12);
    EXPECT_THROW(out.replay(captured), std::logic_error) << "row 12";
    rig.console->rows().moveToRow(10);
    out.replay(captured);
    EXPECT_NE(stateOf(rig), before);
  }
}

// Nobody at the keyboard (--batch): keys waiting on the terminal or bytes
// waiting in a redirected standard input are never taken.
TEST(NobodyAtKeyboard, NoPollFindsAKeyAndNoInputIsRead) {
  for (bool inputIsConsole : {true, false}) {
    SCOPED_TRACE(inputIsConsole ? "terminal" : "redirected");
    testing::FakeKeyboard keyboard;
    keyboard.type("yq");
    testing::MemoryInput input("y\r");
    testing::MemoryOutput output;
    ConsoleParts parts;
    parts.inputIsConsole = inputIsConsole;
    parts.keyboard = inputIsConsole ? &keyboard : nullptr;
    parts.input = &input;
    parts.output = &output;
    parts.nobodyAtKeyboard = true;
    Console console(parts);
    for (int poll = 0; poll < 200; ++poll) ASSERT_EQ(console.keys().pollKey(), "");
    EXPECT_EQ(console.keys().readInputByte(), StandardInput::ended);
    EXPECT_EQ(console.devices().readDeviceByte(), -1);
    EXPECT_THROW(console.keys().waitKey(), RunEnd);
    EXPECT_EQ(keyboard.waiting(), 2u);
    EXPECT_EQ(input.consumed(), 0u);
  }
}


}  // namespace
}  // namespace vastor
