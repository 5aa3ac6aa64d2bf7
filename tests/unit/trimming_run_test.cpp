#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run/additional_list.h"
#include "run/candidate_scan.h"
#include "run/driver.h"
#include "run/index_file.h"
#include "run/output_files.h"
#include "support/failure_of.h"
#include "support/index_builder.h"
#include "support/run_fixture.h"

namespace vastor {
namespace {

using testing::buildIndex;
using testing::failureOf;
using testing::RunFixture;

DownloadRecord recordOf(const std::string& name, const std::string& who = "JOHN DOE") {
  DownloadRecord record;
  record.fields = {"12-01-93", "10:15", who, "X", name, "202574", "Z", "2400"};
  return record;
}

// A board with its index open, as the record loop has it.
struct Board : RunFixture {
  explicit Board(const std::vector<std::string>& names, bool outputIsConsole = true)
      : RunFixture(outputIsConsole) {
    addFile("PATHLIST.IDX", buildIndex(names));
    channels.openChannel("pathlist.idx", indexChannel, ChannelMode::binary);
    channels.openChannel("download.new", matchChannel, ChannelMode::output);
    channels.openChannel("notfound.lst", notFoundChannel, ChannelMode::output);
    head = loadIndexHead(run);
  }
  // Handles one record as the record loop does; the screen and the files
  // show what it wrote.
  void process(const std::string& name) {
    DownloadRecord record = recordOf(name);
    processRecord(run, head, record);
  }
  void close() { channels.closeChannels(); }
  IndexHeader head;
};

// Written byte by byte, so that the test helper above and the reader cannot
// share a misreading of the layout.
TEST(IndexFile, HandWrittenIndexReadsAsLaidOut) {
  RunFixture fixture;
  std::string bytes(128 + 13 * 2602, '\0');
  // Head: 2602 records; A starts at record 1; B..Y at 2; Z at 2601 (above 2,510).
  bytes[0] = '\x2A'; bytes[1] = '\x0A';              // 2602
  bytes[2] = '\x01'; bytes[3] = '\x00';              // A: 1
  for (int k = 2; k <= 25; ++k) { bytes[2 * k] = '\x02'; bytes[2 * k + 1] = '\x00'; }
  bytes[52] = '\x29'; bytes[53] = '\x0A';            // Z: 2601
  const char first[13] = {'R', 'E', 'A', 'D', 'M', 'E', ' ', ' ', ' ', ' ', ' ', 7, 0};
  const char last[13] = {'Z', 'M', 'O', 'D', 'E', 'M', ' ', ' ', 'D', 'O', 'C', 1, 2};
  std::copy(first, first + 13, bytes.begin() + 128);
  std::copy(last, last + 13, bytes.begin() + 128 + 13 * 2601);
  fixture.addFile("PATHLIST.IDX", bytes);
  fixture.channels.openChannel("pathlist.idx", indexChannel, ChannelMode::binary);

  const IndexHeader head = loadIndexHead(fixture.run);
  EXPECT_EQ(head.recordCount, 2602);
  EXPECT_EQ(head.letterStarts[1], 1);
  EXPECT_EQ(head.letterStarts[2], 2);
  EXPECT_EQ(head.letterStarts[26], 2601);
  EXPECT_EQ(readCandidate(fixture.run, 129).text(), "README.");
  const BucketRange z = bucketFor(head, 'Z');
  EXPECT_EQ(z.first, 13 * 2601 + 129);
  EXPECT_EQ(z.last, z.first);
  EXPECT_EQ(readCandidate(fixture.run, z.first).text(), "ZMODEM.DOC");
}

TEST(IndexFile, ShortHeadAndReadsPastTheEnd) {
  RunFixture fixture;
  fixture.addFile("PATHLIST.IDX", std::string("\x03\x00\x01", 3));
  fixture.channels.openChannel("pathlist.idx", indexChannel, ChannelMode::binary);
  const IndexHeader head = loadIndexHead(fixture.run);
  EXPECT_EQ(head.recordCount, 3);
  EXPECT_EQ(head.letterStarts[1], 1);   // the lone byte, its high byte missing
  EXPECT_EQ(head.letterStarts[2], 0);   // missing values read as 0
  EXPECT_EQ(readCandidate(fixture.run, 129).text(), std::string(8, '\0') + "." + std::string(3, '\0'));
  EXPECT_EQ(failureOf([&] { readCandidate(fixture.run, 0); }), 63);
  EXPECT_EQ(failureOf([&] { readCandidate(fixture.run, -13); }), 63);
}

// Every split of the two fields: names of 0 to 8 bytes and extensions of 0
// to 3 after their trailing blanks, blanks inside and in front kept, and
// whether a byte below 32 stands in what is shown.
TEST(IndexFile, DisplayNamesOfEveryLength) {
  struct Case {
    std::string record;  // 11 bytes: name and extension fields
    std::string shown;
    bool plain;
  };
  std::vector<Case> cases = {
      {"        " "   ", ".", true},
      {" A      " " B ", " A. B", true},
      {"A B     " "Z  ", "A B.Z", true},
      {"ABCDEFGH" "ZIP", "ABCDEFGH.ZIP", true},
      {"ABCDEFG\x01" "   ", "ABCDEFG\x01.", false},
      {"ABCD    " "\x1f  ", "ABCD.\x1f", false},
      {"\x01       " "ZIP", std::string("\x01.ZIP"), false},
      {"ABC\x01    " "   ", "ABC\x01.", false},
      {"ABC     " "Z\x7f\xff", "ABC.Z\x7f\xff", true},
      {"\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9" "\xe9\xe9\xe9", "\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9.\xe9\xe9\xe9",
       true},
  };
  const std::string name8 = "NAMEOFEI";
  const std::string ext3 = "EXT";
  for (std::size_t n = 0; n <= 8; ++n)
    for (std::size_t e = 0; e <= 3; ++e)
      cases.push_back({name8.substr(0, n) + std::string(8 - n, ' ') + ext3.substr(0, e) +
                           std::string(3 - e, ' '),
                       name8.substr(0, n) + "." + ext3.substr(0, e), true});
  for (const Case& c : cases) {
    RunFixture fixture;
    std::string bytes(128, '\0');
    bytes += c.record + "\x05\x06";
    fixture.addFile("PATHLIST.IDX", bytes);
    fixture.channels.openChannel("pathlist.idx", indexChannel, ChannelMode::binary);
    const CandidateName read = readCandidate(fixture.run, 129);
    EXPECT_EQ(read.text(), c.shown) << c.record;
    EXPECT_EQ(read.plain, c.plain) << c.record;
  }
}

struct ScanCase {
  std::vector<std::string> index;
  std::string name;
  bool matched;
  int candidatesShown;   // progress lines printed (one per candidate visited)
};

TEST(CandidateScan, MatchRuleAndEarlyStop) {
  const std::vector<ScanCase> cases = {
      {{"PKZ110.EXE"}, "PKZ110.EXE", true, 1},
      {{"PKZ110.EXE", "XPKZ110.EXE"}, "PKZ110.EXE", true, 1},
      {{"PKZ110.EXE"}, "pkz110.exe", true, 1},
      {{"PKPK.EXE"}, "PK.EXE", true, 1},
      {{"A.ZIP"}, "A", true, 1},
      {{"AA.ZIP"}, "A", true, 1},
      {{"AB.ZIP", "AC.ZIP"}, "A", false, 1},          // early stop before the match test
      {{"AB.ZIP", "AC.ZIP"}, "AZ.ZIP", false, 2},     // runs to the end of the bucket
      {{"AA.ZIP", "AC.ZIP", "AD.ZIP"}, "AB.ZIP", false, 2},
      {{"0A.ZIP", "1ST.ZIP", "AB.ZIP", "BC.ZIP"}, "1ST.ZIPX", false, 3},  // through A's first
      {{"0A.ZIP", "AB.ZIP"}, "9", false, 2},
      {{"BA.ZIP"}, "AB.ZIP", false, 0},               // empty bucket: no progress line
      {{"ZB.ZIP", "ZZA.ZIP"}, "ZA", false, 1},        // the last bucket stops early too
      // The name's second key is its upper-case form: z is Z, below _.
      {{"A_AZ.ZIP"}, "az", false, 1},
      {{"A_AZ.ZIP"}, "a_az", true, 1},
  };
  for (const ScanCase& c : cases) {
    Board board(c.index, false);
    board.process(c.name);
    board.close();
    const std::string screen = board.output.all();
    int shown = 0;
    for (std::size_t at = screen.find("Checking "); at != std::string::npos;
         at = screen.find("Checking ", at + 1))
      ++shown;
    EXPECT_EQ(shown, c.candidatesShown) << c.name;
    EXPECT_EQ(board.file("DOWNLOAD.NEW").empty(), !c.matched) << c.name;
    EXPECT_EQ(board.file("NOTFOUND.LST").empty(), c.matched) << c.name;
    EXPECT_EQ(board.run.foundMark, c.matched ? matchedMark : 0) << c.name;
  }
}

TEST(CandidateScan, StoredLowerCaseNeverMatches) {
  RunFixture fixture(false);
  std::string index = buildIndex({"pkz110.exe"});
  for (int letter = 'Q'; letter <= 'Z'; ++letter)   // P holds record 0, the rest start after it
    testing::putLittleEndian16(index, 2 + 2 * static_cast<std::size_t>(letter - 'A'), 1);
  fixture.addFile("PATHLIST.IDX", index);
  fixture.channels.openChannel("pathlist.idx", indexChannel, ChannelMode::binary);
  fixture.channels.openChannel("notfound.lst", notFoundChannel, ChannelMode::output);
  const IndexHeader head = loadIndexHead(fixture.run);
  DownloadRecord record = recordOf("PKZ110.EXE");
  processRecord(fixture.run, head, record);
  EXPECT_EQ(fixture.output.all(),
            "Checking PKZ110.EXE, JOHN DOE against pkz110.exe        Not found             \r\n");
  fixture.channels.closeChannels();
  EXPECT_EQ(fixture.file("NOTFOUND.LST"), "PKZ110.EXE    JOHN DOE\r\n");
}

TEST(CandidateScan, EmptyNameFailsBeforeAnyCandidate) {
  Board board({"A.ZIP"});
  board.files.clearCalls();
  EXPECT_EQ(failureOf([&] { board.process("   "); }), 5);
  EXPECT_EQ(board.files.callCount("readFileAt"), 0);
}

TEST(CandidateScan, ProgressLinesAndTheirColumns) {
  // The redirected console shows what the screen gets, line by line.
  Board board({"AB.ZIP", "AC.ZIP"}, false);
  board.process("AZ.ZIP");
  EXPECT_EQ(board.output.all(),
            "Checking AZ.ZIP, JOHN DOE against AB.ZIP  Not found             \r\n"
            "Checking AZ.ZIP, JOHN DOE against AC.ZIP  Not found             \r\n");
}

TEST(CandidateScan, ProgressRewrittenInPlaceLeavesLongerTail) {
  const std::string longWho = "A VERY LONG NAME OF A DOWNLOADER HERE";
  const std::string longLine = "Checking AZ.ZIP, " + longWho + " against AB.ZIP";
  ASSERT_EQ(longLine.size(), 69u);

  Board board({"AB.ZIP", "AC.ZIP"});
  board.console.rows().moveToRow(4);
  DownloadRecord record = recordOf("AZ.ZIP", longWho);
  processRecord(board.run, board.head, record);
  // Longer than 55 characters: the zone advance ends the row and the status
  // stands on the row below, from column 1.
  const TextScreen& screen = board.console.screen();
  EXPECT_EQ(screen.rowText(4).substr(0, 69), "Checking AZ.ZIP, " + longWho + " against AC.ZIP");
  EXPECT_EQ(screen.rowText(5).substr(0, 22), "Not found             ");
  EXPECT_EQ(board.console.rows().currentRow(), 6);

  // A shorter line on the same row: its status starts at the zone of column
  // 43 and covers up to column 65; the longer line's tail stays beyond.
  Board shorter({"AB.ZIP"});
  shorter.console.rows().moveToRow(4);
  DownloadRecord first = recordOf("AZ.ZIP", longWho);
  processRecord(shorter.run, shorter.head, first);
  shorter.console.rows().moveToRow(4);
  DownloadRecord second = recordOf("AB.ZIP", "ME");
  processRecord(shorter.run, shorter.head, second);
  const std::string row = shorter.console.screen().rowText(4);
  EXPECT_EQ(row.substr(0, 42), "Checking AB.ZIP, ME against AB.ZIP        ");
  EXPECT_EQ(row.substr(42, 23), "*** MATCH! ***         ");
  EXPECT_EQ(row.substr(65, 4), longLine.substr(65, 4));
}

// A start of the progress line that does not fit on one row: its own
// pieces end the row ("Checking AZ.ZIP, " alone on the first), and every
// candidate's line, replayed from the same place, breaks where the prints
// break, on the screen and redirected.
TEST(CandidateScan, AProgressStartLongerThanARowBreaksAsItsPrintsDo) {
  const std::string who(70, 'W');
  const std::string candidateLine = " against \r\n";
  Board redirected({"AB.ZIP", "AC.ZIP"}, false);
  DownloadRecord seen = recordOf("AZ.ZIP", who);
  processRecord(redirected.run, redirected.head, seen);
  EXPECT_EQ(redirected.output.all(),
            "Checking AZ.ZIP, \r\n" + who + candidateLine +
                "AB.ZIP        Not found             \r\n" +
                "Checking AZ.ZIP, \r\n" + who + candidateLine +
                "AC.ZIP        Not found             \r\n");

  Board screen({"AB.ZIP", "AC.ZIP"});
  screen.console.rows().moveToRow(4);
  DownloadRecord record = recordOf("AZ.ZIP", who);
  processRecord(screen.run, screen.head, record);
  const TextScreen& shown = screen.console.screen();
  EXPECT_EQ(shown.rowText(4).substr(0, 18), "Checking AZ.ZIP,  ");
  EXPECT_EQ(shown.rowText(5), who + " against  ");
  EXPECT_EQ(shown.rowText(6).substr(0, 36), "AC.ZIP        Not found             ");
  EXPECT_EQ(screen.console.rows().currentRow(), 7);
}

TEST(AdditionalList, EqualityAfterUpperCasingBothSides) {
  struct Case {
    std::string list;
    std::string name;
    bool found;
  };
  const std::vector<Case> cases = {
      {"pkz110.exe\r\n", "PKZ110.EXE", true},
      {"PKZ110.EXE\r\n", "pkz110.exe", true},     // the name is upper-cased too
      {"PKZ110.EXE \r\n", "PKZ110.EXE", false},   // a trailing blank prevents it
      {"PKZ110\r\nPKZ110.EXE", "PKZ110.EXE", true},
      {"A.ZIP\nPKZ110.EXE\n", "PKZ110.EXE", true},   // Unix line ends
      {"A.ZIP\n\rPKZ110.EXE", "PKZ110.EXE", true},    // LF CR
      {"A.ZIP\nPKZ110.EXE.\n", "PKZ110.EXE", false}, // the whole line, still
      {"A.ZIP\r\n\x1aPKZ110.EXE\r\n", "PKZ110.EXE", false},  // 26 ends the list
      {"", "PKZ110.EXE", false},
  };
  for (const Case& c : cases) {
    Board board({"ZZ.ZIP"}, false);
    board.addFile("EXTRA.LST", c.list);
    board.run.tail = "EXTRA.LST";
    board.process(c.name);
    board.close();
    EXPECT_EQ(board.file("DOWNLOAD.NEW").empty(), !c.found) << c.list;
    EXPECT_NE(board.output.all().find("   Checking EXTRA.LST for " + c.name + "    "),
              std::string::npos);
    EXPECT_EQ(board.output.all().find(c.found ? "*** MATCH! ***" : "Not found            \r\n") !=
                  std::string::npos,
              true)
        << c.list;
    EXPECT_FALSE(board.channels.modeOf(listChannel));
  }
}

TEST(AdditionalList, CheckedAfterAScanThatStoppedEarly) {
  Board board({"AC.ZIP"}, false);
  board.addFile("EXTRA.LST", "ab.zip\r\n");
  board.run.tail = "EXTRA.LST";
  board.process("AB.ZIP");
  board.close();
  EXPECT_EQ(board.output.all(),
            "Checking AB.ZIP, JOHN DOE against AC.ZIP  Not found             \r\n"
            "   Checking EXTRA.LST for AB.ZIP          *** MATCH! ***         \r\n");
  EXPECT_EQ(board.file("DOWNLOAD.NEW"), "12-01-93,10:15,JOHN DOE,X,AB.ZIP,202574,Z,2400\r\n");
  EXPECT_EQ(board.file("NOTFOUND.LST"), "");
}

TEST(AdditionalList, MissingListFailsAtTheFirstUnmatchedRecord) {
  Board board({"AB.ZIP"}, false);
  board.run.tail = "NOSUCH.LST";
  board.process("AB.ZIP");   // matched by the index: the list is not opened
  EXPECT_EQ(failureOf([&] { board.process("AX.ZIP"); }), 53);
  EXPECT_EQ(board.output.all().find("   Checking NOSUCH.LST"), std::string::npos);
  board.close();
  EXPECT_EQ(board.file("DOWNLOAD.NEW"),
            "12-01-93,10:15,JOHN DOE,X,AB.ZIP,202574,Z,2400\r\n");
}

// How often the run asked the system for bytes of a file, and opened it.
int callsOn(const RunFixture& board, const std::string& operation, const std::string& name) {
  const std::string call = operation + " /BOARD/" + name;
  return static_cast<int>(std::count_if(
      board.files.calls().begin(), board.files.calls().end(),
      [&](const std::string& line) { return line.compare(0, call.size(), call) == 0; }));
}

// The list board: ZZ.ZIP alone in the index, so every name below goes to the list.
struct ListBoard : Board {
  explicit ListBoard(std::string list) : Board({"ZZ.ZIP"}, false) {
    addFile("EXTRA.LST", std::move(list));
    run.tail = "EXTRA.LST";
  }
  // Whether the name was found: one more line in DOWNLOAD.NEW.
  bool found(const std::string& name) {
    const long before = run.tally.foundInList;
    process(name);
    return run.tally.foundInList != before;
  }
  int reads() const { return callsOn(*this, "readFile", "EXTRA.LST"); }
  int opens() const { return callsOn(*this, "openFile", "EXTRA.LST"); }
};

TEST(AdditionalList, AnOrdinaryFileIsReadOnceAndOpenedForEveryCheck) {
  // More than a block, and the name asked first stands on its first line:
  // the later names are answered from the lines read past it.
  std::string list = "pkz110.exe\r\n";
  for (int i = 0; i < 60; ++i) list += "FILE" + std::to_string(i) + ".ZIP\r\n";
  list += "last.arj";
  ListBoard board(list);
  EXPECT_TRUE(board.found("PKZ110.EXE"));
  const int reads = board.reads();
  EXPECT_GT(reads, 1);
  struct Case {
    std::string name;
    bool found;
  };
  const std::vector<Case> cases = {
      {"LAST.ARJ", true},  {"file42.zip", true}, {"FILE60.ZIP", false},
      {"PKZ110.EXE", true}, {"FILE4", false},
  };
  for (const Case& c : cases) EXPECT_EQ(board.found(c.name), c.found) << c.name;
  EXPECT_EQ(board.reads(), reads);
  EXPECT_EQ(board.opens(), 1 + static_cast<int>(cases.size()));
  EXPECT_FALSE(board.channels.modeOf(listChannel));
  board.close();
  EXPECT_EQ(board.file("NOTFOUND.LST"),
            "FILE60.ZIP    JOHN DOE\r\nFILE4         JOHN DOE\r\n");
}

TEST(AdditionalList, HeldLinesAnswerAsAFullReadDoes) {
  // The cases of the first read, asked a second time from what was held.
  struct Case {
    std::string list;
    std::string name;
    bool found;
  };
  const std::vector<Case> cases = {
      {"pkz110.exe\r\n", "PKZ110.EXE", true},
      {"PKZ110.EXE \r\n", "PKZ110.EXE", false},
      {"A.ZIP\nPKZ110.EXE\n", "PKZ110.EXE", true},
      {"A.ZIP\n\rPKZ110.EXE", "PKZ110.EXE", true},
      {std::string("PKZ\0" "110.EXE\r\n", 13), "PKZ110.EXE", true},  // NUL bytes vanish
      {"A.ZIP\r\n\x1aPKZ110.EXE\r\n", "PKZ110.EXE", false},
      {"\xe9t\xe9.zip\r\n", "\xe9T\xe9.ZIP", true},  // bytes above 127 stay as they are
      {"", "PKZ110.EXE", false},
  };
  for (const Case& c : cases) {
    ListBoard board(c.list);
    EXPECT_EQ(board.found(c.name), c.found) << c.list;
    const int reads = board.reads();
    EXPECT_EQ(board.found(c.name), c.found) << c.list;
    EXPECT_EQ(board.found("OTHER.ZIP"), false) << c.list;
    EXPECT_EQ(board.reads(), reads) << c.list;
  }
}

TEST(AdditionalList, ReadAgainWhenTheFileIsNoLongerTheOneRead) {
  ListBoard board("A.ZIP\r\n");
  EXPECT_TRUE(board.found("A.ZIP"));
  EXPECT_FALSE(board.found("B.ZIP"));
  int reads = board.reads();

  // The same length, a new time: read again.
  board.files.rewriteFile("/BOARD/EXTRA.LST", "B.ZIP\r\n", 77);
  EXPECT_TRUE(board.found("B.ZIP"));
  EXPECT_GT(board.reads(), reads);
  reads = board.reads();
  EXPECT_FALSE(board.found("A.ZIP"));
  EXPECT_EQ(board.reads(), reads);

  // Another file under the name (a new identity): read again.
  board.addFile("EXTRA.LST", "A.ZIP\r\n");
  EXPECT_TRUE(board.found("A.ZIP"));
  EXPECT_GT(board.reads(), reads);

  // Gone: the run fails at the next check, before its line is shown.
  board.files.removeFile("/BOARD/EXTRA.LST");
  const std::size_t shown = board.output.all().size();
  EXPECT_EQ(failureOf([&] { board.process("A.ZIP"); }), fileNotFound);
  EXPECT_EQ(board.output.all().size(), shown);
}

TEST(AdditionalList, WhatIsNoOrdinaryFileIsReadAtEveryCheck) {
  // A device (as a FIFO is) may give other lines at every opening.
  Board board({"ZZ.ZIP"}, false);
  board.files.addDevice("/BOARD/EXTRA.LST", "A.ZIP\r\n");
  board.run.tail = "EXTRA.LST";
  board.process("A.ZIP");
  int reads = callsOn(board, "readFile", "EXTRA.LST");
  board.files.rewriteFile("/BOARD/EXTRA.LST", "B.ZIP\r\n", 0);
  for (const char* name : {"B.ZIP", "A.ZIP"}) {
    board.process(name);
    EXPECT_GT(callsOn(board, "readFile", "EXTRA.LST"), reads) << name;
    reads = callsOn(board, "readFile", "EXTRA.LST");
  }
  board.close();
  EXPECT_EQ(board.file("DOWNLOAD.NEW"),
            "12-01-93,10:15,JOHN DOE,X,A.ZIP,202574,Z,2400\r\n"
            "12-01-93,10:15,JOHN DOE,X,B.ZIP,202574,Z,2400\r\n");
  EXPECT_EQ(board.file("NOTFOUND.LST"), "A.ZIP         JOHN DOE\r\n");
}

TEST(AdditionalList, ALongerListThanMemoryTakesIsReadAtEveryCheck) {
  ListBoard board("A.ZIP\r\nB.ZIP\r\n");
  board.run.list = ListMemory(13);
  EXPECT_TRUE(board.found("A.ZIP"));
  const int reads = board.reads();
  EXPECT_TRUE(board.found("B.ZIP"));
  EXPECT_EQ(board.reads(), 2 * reads);
}

TEST(AdditionalList, AFailurePastTheFoundLineComesWhenARecordReachesIt) {
  // A line too long for a text stops every read that reaches it: a name
  // found before it is found, any other fails there, held or read, with the
  // same failure at the same place.
  const std::string list = "A.ZIP\r\n" + std::string(40000, 'X') + "\r\nB.ZIP\r\n";
  struct Failed {
    int number;
    unsigned line;
    std::string file;
  };
  const auto failedOn = [](Board& board, const std::string& name) {
    try {
      board.process(name);
    } catch (const Failure& failure) {
      return Failed{failure.code - 0x1000, failure.where.line(), failure.file};
    }
    return Failed{};
  };
  ListBoard held(list);
  EXPECT_TRUE(held.found("A.ZIP"));
  const int reads = held.reads();
  const Failed fromMemory = failedOn(held, "B.ZIP");
  EXPECT_EQ(held.reads(), reads);
  EXPECT_NE(held.output.all().find("   Checking EXTRA.LST for B.ZIP"), std::string::npos);

  Board device({"ZZ.ZIP"}, false);
  device.files.addDevice("/BOARD/EXTRA.LST", list);
  device.run.tail = "EXTRA.LST";
  const Failed fromReading = failedOn(device, "B.ZIP");
  EXPECT_EQ(fromMemory.number, illegalFunctionCall);
  EXPECT_EQ(fromMemory.number, fromReading.number);
  EXPECT_EQ(fromMemory.line, fromReading.line);
  EXPECT_EQ(fromMemory.file, "EXTRA.LST");
  EXPECT_EQ(fromReading.file, "EXTRA.LST");
}

TEST(AdditionalList, ASystemFailurePastTheFoundLineIsLeftForAnotherRead) {
  // The first check finds its name in the first block and reads on for the
  // later ones; the read that fails there is no answer to keep: the next
  // check reads again, and meets it.
  ListBoard board("A.ZIP\r\n" + std::string(600, 'X') + "\r\nB.ZIP\r\n");
  board.files.failReads("/BOARD/EXTRA.LST", EIO, blockSize);
  EXPECT_TRUE(board.found("A.ZIP"));
  const int reads = board.reads();
  EXPECT_EQ(failureOf([&] { board.process("B.ZIP"); }), deviceIoError);
  EXPECT_EQ(board.reads(), 2 * reads);
}

TEST(QuietRun, TheScanAndTheListCheckDoNoConsoleWorkAndWriteTheSameFiles) {
  // The console is not silenced here, so any console text the quiet run
  // still made would show; and a key waiting would be taken by a poll.
  const std::vector<std::string> names = {"AB.ZIP", "AX.ZIP", "AY.ZIP", "B.ZIP"};
  Board loud({"AB.ZIP", "AC.ZIP"}, false);
  Board quiet({"AB.ZIP", "AC.ZIP"}, false);
  for (Board* board : {&loud, &quiet}) {
    board->addFile("EXTRA.LST", "ax.zip\r\n");
    board->run.tail = "EXTRA.LST";
  }
  quiet.run.quiet = true;
  quiet.keyboard.type("x");
  for (const std::string& name : names) {
    loud.process(name);
    quiet.process(name);
  }
  loud.close();
  quiet.close();
  EXPECT_EQ(quiet.output.all(), "");
  EXPECT_NE(loud.output.all(), "");
  EXPECT_EQ(quiet.keyboard.waiting(), 1u);
  EXPECT_EQ(quiet.file("DOWNLOAD.NEW"), loud.file("DOWNLOAD.NEW"));
  EXPECT_EQ(quiet.file("NOTFOUND.LST"), loud.file("NOTFOUND.LST"));
  EXPECT_EQ(quiet.file("NOTFOUND.LST"), "AY.ZIP        JOHN DOE\r\nB.ZIP         JOHN DOE\r\n");
}

TEST(ListMemory, HoldsOnlyWhatWasReadWholeWithinItsRoom) {
  const FileIdentity file{1, 2, true, 9, 5, 5};
  ListMemory memory(9);
  EXPECT_FALSE(memory.holds(file));
  memory.begin(file.size);
  memory.add("ABCD");
  memory.add("EFGH");
  memory.keep(file);
  EXPECT_TRUE(memory.holds(file));
  EXPECT_TRUE(memory.contains("EFGH"));
  EXPECT_FALSE(memory.contains("EFG"));
  // A file that grew while it was read, past the room: nothing is held.
  memory.begin(file.size);
  memory.add("ABCDE");
  memory.add("FGHIJ");
  memory.keep(file);
  EXPECT_FALSE(memory.holds(file));
  EXPECT_FALSE(memory.fits({1, 2, true, 10, 5, 5}));
  EXPECT_FALSE(memory.fits({1, 2, false, 0, 0, 0}));
}

TEST(OutputFiles, NotFoundZones) {
  struct Case {
    std::string name;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"GAME.ZIP", "GAME.ZIP      JOHN DOE\r\n"},
      {"ABCDEFGHIJKLMN", "ABCDEFGHIJKLMN              JOHN DOE\r\n"},
      {"ABCDEFGHIJKLM", "ABCDEFGHIJKLM JOHN DOE\r\n"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRSTUVWXYZ  JOHN DOE\r\n"},
  };
  for (const Case& c : cases) {
    Board board({"ZZ.ZIP"});
    writeNotFound(board.run, c.name, "JOHN DOE");
    board.close();
    EXPECT_EQ(board.file("NOTFOUND.LST"), c.line);
  }
}

TEST(OutputFiles, MatchedRecordsReadBackAsTheSameEightFields) {
  Board board({"ZZ.ZIP"});
  const std::vector<DownloadRecord> records = {
      recordOf("pkz110.exe", "JOHN DOE"),
      recordOf("GAME.ZIP", "Doe, John"),
      recordOf("TWO.ZIP", "line\r\nbreak"),
      recordOf("LF.ZIP", "only\nfeed"),
  };
  for (const DownloadRecord& record : records) writeMatch(board.run, record);
  board.close();
  const std::string written = board.file("DOWNLOAD.NEW");
  EXPECT_EQ(written.substr(0, written.find('\n') + 1), "12-01-93,10:15,JOHN DOE,X,pkz110.exe,202574,Z,2400\r\n");
  EXPECT_NE(written.find(",\"Doe, John\",X,GAME.ZIP,"), std::string::npos);

  board.addFile("BACK.TXT", written);
  board.channels.openChannel("back.txt", 9, ChannelMode::input);
  for (const DownloadRecord& record : records) {
    ASSERT_EQ(board.fields.atEndOfFile(9), 0);
    board.fields.beginFieldInput(9);
    for (int number = 1; number <= 8; ++number) {
      Text value;
      board.fields.readTextField(value);
      EXPECT_EQ(value, record.field(number)) << "field " << number;
    }
    board.fields.endFieldInput();
  }
  EXPECT_EQ(board.fields.atEndOfFile(9), -1);
}

TEST(Driver, OutputLinkedToTheIndexNeverCutsIt) {
  RunFixture fixture;
  const std::string index = buildIndex({"AB.ZIP"});
  fixture.addFile("PATHLIST.IDX", index);
  fixture.addFile("DOWNLOAD.TXT", "1,2,JOE,4,AB.ZIP,6,7,8\r\n");
  fixture.files.addLink("/BOARD/DOWNLOAD.NEW", "/BOARD/PATHLIST.IDX");
  EXPECT_EQ(failureOf([&] { runVastor(fixture.run); }), 55);
  fixture.channels.closeChannels();
  EXPECT_EQ(fixture.file("PATHLIST.IDX"), index);
}

// Another process at work in the directory: the run touches no file, not
// even the missing index it would create, and not the old outputs.
TEST(Driver, ADirectoryInUseEndsTheRunBeforeAnyFile) {
  for (const bool withIndex : {true, false}) {
    SCOPED_TRACE(withIndex);
    RunFixture fixture;
    if (withIndex) fixture.addFile("PATHLIST.IDX", buildIndex({"AB.ZIP"}));
    fixture.addFile("DOWNLOAD.TXT", "1,2,JOE,4,AB.ZIP,6,7,8\r\n");
    fixture.addFile("DOWNLOAD.NEW", "old");
    fixture.files.holdLock("/BOARD", LockHolder{321, "vastor"});
    fixture.files.clearCalls();
    try {
      runVastor(fixture.run);
      ADD_FAILURE() << "the run went on";
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.kind, EndKind::busy);
      EXPECT_EQ(end.message, "/BOARD: directory in use by process 321 (vastor); no file touched");
    }
    for (const std::string& call : fixture.files.calls()) {
      EXPECT_EQ(call.rfind("openFile", 0), std::string::npos) << call;
      EXPECT_EQ(call.rfind("createFile", 0), std::string::npos) << call;
    }
    EXPECT_EQ(fixture.files.exists("/BOARD/PATHLIST.IDX"), withIndex);
    EXPECT_EQ(fixture.file("DOWNLOAD.NEW"), "old");
    EXPECT_FALSE(fixture.files.exists("/BOARD/NOTFOUND.LST"));
  }
}

// The lock comes before the first file, and a whole run holds it.
TEST(Driver, TheRunHoldsItsDirectoryFromBeforeTheFirstOpen) {
  RunFixture fixture;
  fixture.addFile("PATHLIST.IDX", buildIndex({"AB.ZIP"}));
  fixture.addFile("DOWNLOAD.TXT", "1,2,JOE,4,AB.ZIP,6,7,8\r\n");
  try {
    runVastor(fixture.run);
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.kind, EndKind::normal);
  }
  const std::vector<std::string>& calls = fixture.files.calls();
  const auto lock = std::find(calls.begin(), calls.end(), "lockDirectory /BOARD");
  const auto firstOpen = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
    return call.rfind("openFile", 0) == 0 || call.rfind("createFile", 0) == 0;
  });
  ASSERT_NE(lock, calls.end());
  EXPECT_LT(lock - calls.begin(), firstOpen - calls.begin());
  EXPECT_TRUE(fixture.files.isLocked("/BOARD"));
  EXPECT_EQ(fixture.file("DOWNLOAD.NEW"), "1,2,JOE,4,AB.ZIP,6,7,8\r\n");
}

// The disk fills at some byte of a run: whatever the byte, the ending leaves
// DOWNLOAD.NEW and NOTFOUND.LST holding the lines of records 1 to k.
TEST(Driver, FullDiskLeavesTheRecordsOneToK) {
  std::string downloads;
  std::vector<std::pair<bool, std::string>> lines;  // found, its output line
  for (int n = 0; n < 120; ++n) {
    const std::string who = "W" + std::to_string(n) + std::string(n % 7, 'x');
    const std::string name = n % 4 == 1 ? "AX" + std::to_string(n) + ".ZIP" : "AB.ZIP";
    downloads += "12-01-93,10:15," + who + ",X," + name + ",1,Z,2400\r\n";
    lines.emplace_back(name == "AB.ZIP", name == "AB.ZIP"
                                             ? "12-01-93,10:15," + who + ",X,AB.ZIP,1,Z,2400\r\n"
                                             : name + std::string(14 - name.size() % 14, ' ') +
                                                   who + "\r\n");
  }
  std::size_t total = 0;
  for (const auto& line : lines) total += line.second.size();
  for (std::size_t room = 0; room < total + 200; room += 97) {
    SCOPED_TRACE("room " + std::to_string(room));
    RunFixture fixture(false);
    fixture.addFile("PATHLIST.IDX", buildIndex({"AB.ZIP"}));
    fixture.addFile("DOWNLOAD.TXT", downloads);
    fixture.files.fillUpAfter(room);
    const int failure = failureOf([&] {
      try {
        runVastor(fixture.run);
      } catch (const RunEnd&) {
      }
    });
    EXPECT_EQ(failure, room < total ? diskFull : 0);
    for (int round = 0; round < 4 && failureOf([&] { fixture.channels.closeChannels(); }); ++round) {
    }
    const std::string matched = fixture.file("DOWNLOAD.NEW");
    const std::string missing = fixture.file("NOTFOUND.LST");
    std::string wantMatched, wantMissing;
    std::size_t k = 0;
    while (k < lines.size() && wantMatched.size() + wantMissing.size() <
                                   matched.size() + missing.size()) {
      (lines[k].first ? wantMatched : wantMissing) += lines[k].second;
      ++k;
    }
    EXPECT_EQ(matched, wantMatched);
    EXPECT_EQ(missing, wantMissing);
  }
}

// The screen is cleared when a record leaves the cursor on the viewport's
// last row: 24 on 25 rows, 23 on 24 rows.
TEST(Driver, RecordsClearTheScreenOnTheViewportsLastRow) {
  struct Case {
    int height;
    int firstAfterClear;  // the record whose line stands on row 1 at the end
  };
  for (const Case& c : {Case{25, 20}, Case{24, 19}, Case{12, 17}}) {
    SCOPED_TRACE(c.height);
    RunFixture fixture(true, {}, c.height);
    fixture.addFile("PATHLIST.IDX", buildIndex({"AB.ZIP"}));
    std::string downloads;
    for (int n = 0; n < 21; ++n)
      downloads += "12-01-93,10:15,JOHN,X,AX" + std::to_string(n) + ".ZIP,1,Z,2400\r\n";
    fixture.addFile("DOWNLOAD.TXT", downloads);
    try {
      runVastor(fixture.run);
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.kind, EndKind::normal);
    }
    const TextScreen& screen = fixture.console.screen();
    const int lines = 21 - c.firstAfterClear;
    for (int n = c.firstAfterClear; n < 21; ++n) {
      const std::string line = "Checking AX" + std::to_string(n) + ".ZIP, JOHN against";
      EXPECT_EQ(screen.rowText(n - c.firstAfterClear + 1).substr(0, line.size()), line);
    }
    EXPECT_EQ(screen.rowText(lines + 1).substr(0, 1), " ");
    EXPECT_EQ(screen.rowText(lines + 2).substr(0, 32), "Thank you for using Vastor V.9b!");
    // Every name (7 or 8 characters) is padded to the zone at column 15.
    EXPECT_EQ(fixture.file("NOTFOUND.LST").size(), 21u * (14 + 4 + 2));
  }
}

}  // namespace
}  // namespace vastor
