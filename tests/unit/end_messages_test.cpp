// The lines on standard error: a failure names the file it was on with the
// system's words for its error, a record the file ends inside of names its
// line, and the other ends say what ended the run and how far it got.
#include "run/end_messages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "run/driver.h"
#include "services/ending.h"
#include "support/index_builder.h"
#include "support/run_fixture.h"

#ifndef SIGXCPU
#define SIGXCPU 24  // Windows' C library has none; the number is what counts
#endif

namespace vastor {
namespace {

// A signal as the message names it: Windows' C library knows no signal's
// name, so the number is told there.
std::string shown([[maybe_unused]] int number, [[maybe_unused]] const char* name) {
#ifdef _WIN32
  return "signal " + std::to_string(number);
#else
  return name;
#endif
}

using testing::buildIndex;
using testing::RunFixture;

// Eight quoted fields make a record, and the fifth is the file name looked up. A.ZIP is in the
// index that EndedRun builds, so this record goes to DOWNLOAD.NEW.
const std::string matched = "\"01-02-93\",\"10:00\",\"ANN\",\"X\",\"A.ZIP\",\"1\",\"Z\",\"2400\"\r\n";
// B.ZIP is in neither the index nor the list, so this record is the one that ends up in
// NOTFOUND.LST.
const std::string missing = "\"01-02-93\",\"10:00\",\"BOB\",\"X\",\"B.ZIP\",\"1\",\"Z\",\"2400\"\r\n";
// C.ZIP is missing from the index and is found only when a run is given a list that names it, as
// the summary test does with EXTRA.LST.
const std::string listed = "\"01-02-93\",\"10:00\",\"CY\",\"X\",\"C.ZIP\",\"1\",\"Z\",\"2400\"\r\n";

// A whole run on the fakes to its ending, as the process entry takes it.
struct EndedRun {
  // The run happens entirely in the constructor, so a test only reads the members afterwards. An
  // empty tail is a run without a list.
  explicit EndedRun(const std::function<void(RunFixture&)>& prepare, Text tail = {})
      : fixture(false) {
    fixture.addFile("PATHLIST.IDX", buildIndex({"A.ZIP"}));
    fixture.addFile("DOWNLOAD.TXT", matched + missing);
    fixture.run.tail = std::move(tail);
    // The case's changes come after the default files and before the run, so a case can remove a
    // default file, put other contents in its place or make the fake disk fail on it.
    prepare(fixture);
    // The ending is made before the run because both handlers below need it: finish() turns what
    // was thrown into the exit status.
    RunEnding ending(fixture.channels, fixture.console);
    try {
      runVastor(fixture.run);
    } catch (const Failure& failure) {
      status = ending.finish(failure);
    } catch (const RunEnd& end) {
      status = ending.finish(end);
    }
    // Read only after finish(), since closing the outputs can add failures of its own. On the full
    // disk that gives two reports, one for each output.
    reported = ending.reported();
    for (const Failure& failure : reported) messages.push_back(failureMessage(failure));
  }
  // Kept as a member so that the fake files and the captured output outlive the run, and tests can
  // compare the output with the reported failures.
  RunFixture fixture;
  // Stays -1 if the run returns without throwing, so a check for status 1 also proves that the run
  // came to an ending.
  int status = -1;
  std::vector<Failure> reported;
  std::vector<std::string> messages;
};

std::string withoutLocations(const std::string& text) {
  // A location is two groups of four upper-case hex digits around a colon, so "at 0000:0000)"
  // becomes "at LOC)". Masking it keeps the expected messages free of the exact place a failure
  // was raised. A time such as 10:00 is too short to match.
  return std::regex_replace(text, std::regex("[0-9A-F]{4}:[0-9A-F]{4}"), "LOC");
}

TEST(FailureMessage, EachFileAFailureCanConcernIsNamedWithTheSystemsWords) {
  struct Case {
    const char* name;
    std::function<void(RunFixture&)> prepare;
    Text tail;
    std::vector<std::string> messages;  // locations as LOC
  };
  // Each expected message has the same order: the file, the reason in words, then in brackets the
  // runtime's own error text and its location. The two texts can differ for one failure: a
  // read-only disk gives "Read-only file system" outside the brackets and "Permission denied"
  // inside.
  const std::vector<Case> cases = {
      {"DOWNLOAD.TXT missing", [](RunFixture& f) { f.files.removeFile("/BOARD/DOWNLOAD.TXT"); },
       "",
       {"vastor: DOWNLOAD.TXT: No such file or directory (File not found at LOC)"}},
      {"DOWNLOAD.TXT unreadable",
       [](RunFixture& f) { f.files.refuseAccess("/BOARD/DOWNLOAD.TXT", FileAccess::read); },
       "",
       {"vastor: DOWNLOAD.TXT: Permission denied (Path/File access error at LOC)"}},
      {"DOWNLOAD.TXT a read error",
       [](RunFixture& f) { f.files.failReads("/BOARD/DOWNLOAD.TXT", EIO); }, "",
       {"vastor: DOWNLOAD.TXT: Input/output error (Device I/O error at LOC)"}},
      {"PATHLIST.IDX refused in every access",
       [](RunFixture& f) {
         // All three kinds of access are refused, so that an open cannot succeed by falling back
         // from one kind to another.
         for (FileAccess access : {FileAccess::readWrite, FileAccess::write, FileAccess::read})
           f.files.refuseAccess("/BOARD/PATHLIST.IDX", access);
       },
       "",
       {"vastor: PATHLIST.IDX: Permission denied (Path/File access error at LOC)"}},
      {"PATHLIST.IDX a read error",
       [](RunFixture& f) { f.files.failReads("/BOARD/PATHLIST.IDX", EIO); }, "",
       {"vastor: PATHLIST.IDX: Input/output error (Device I/O error at LOC)"}},
      {"DOWNLOAD.NEW cannot be created",
       [](RunFixture& f) { f.files.failCreate("/BOARD/DOWNLOAD.NEW", EACCES); }, "",
       {"vastor: DOWNLOAD.NEW: Permission denied (Path/File access error at LOC)"}},
      {"NOTFOUND.LST on a read-only disk",
       [](RunFixture& f) { f.files.failCreate("/BOARD/NOTFOUND.LST", EROFS); }, "",
       {"vastor: NOTFOUND.LST: Read-only file system (Permission denied at LOC)"}},
      {"DOWNLOAD.NEW cannot be cut",
       [](RunFixture& f) {
         // The old file has to be there first: the case is about cutting an existing output, not
         // about creating a new one.
         f.addFile("DOWNLOAD.NEW", "old");
         f.files.failTruncate("/BOARD/DOWNLOAD.NEW", EIO);
       },
       "",
       {"vastor: DOWNLOAD.NEW: Input/output error (Device I/O error at LOC)"}},
      // Both outputs meet the full disk when the closing writes them out:
      // a line for each, in the order of the reports.
      {"a full disk", [](RunFixture& f) { f.files.fillUpAfter(0); }, "",
       {"vastor: DOWNLOAD.NEW: No space left on device (Disk full at LOC)",
        "vastor: NOTFOUND.LST: No space left on device (Disk full at LOC)"}},
      {"a disk that takes nothing and says nothing",
       [](RunFixture& f) { f.files.limitEachWrite(0); }, "",
       {"vastor: DOWNLOAD.NEW: the disk took no more bytes (Disk full at LOC)",
        "vastor: NOTFOUND.LST: the disk took no more bytes (Disk full at LOC)"}},
      {"NOTFOUND.LST fails its close",
       [](RunFixture& f) { f.files.failClose("/BOARD/NOTFOUND.LST", EIO); }, "",
       {"vastor: NOTFOUND.LST: Input/output error (Device I/O error at LOC)"}},
      {"the list missing", [](RunFixture&) {}, "EXTRA.LST",
       {"vastor: EXTRA.LST: No such file or directory (File not found at LOC)"}},
      {"the list unreadable",
       [](RunFixture& f) {
         // The list exists, so the failure that follows comes from the refused access and not from
         // a missing file.
         f.addFile("EXTRA.LST", "C.ZIP\r\n");
         f.files.refuseAccess("/BOARD/EXTRA.LST", FileAccess::read);
       },
       "EXTRA.LST", {"vastor: EXTRA.LST: Permission denied (Path/File access error at LOC)"}},
      {"the list in a missing directory", [](RunFixture&) {}, "NOWHERE\\EXTRA.LST",
       {"vastor: NOWHERE\\EXTRA.LST: a directory of its path does not exist "
        "(Path not found at LOC)"}},
      {"the list's name no DOS name", [](RunFixture&) {}, "EXTRA.LST+",
       {"vastor: EXTRA.LST+: not a valid DOS file name (Bad file name at LOC)"}},
      {"the list on a COM port", [](RunFixture&) {}, "COM1:",
       {"vastor: COM1:: no such device or drive here (Device unavailable at LOC)"}},
      {"DOWNLOAD.NEW another name of DOWNLOAD.TXT",
       [](RunFixture& f) { f.files.addLink("/BOARD/DOWNLOAD.NEW", "/BOARD/DOWNLOAD.TXT"); }, "",
       {"vastor: DOWNLOAD.NEW: one of the files this run reads (File already open at LOC)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EndedRun ended(c.prepare, c.tail);
    EXPECT_EQ(ended.status, 1);
    std::vector<std::string> shown;
    // The masked copies go into a vector so that the number and the order of the messages are
    // compared as well as their words.
    for (const std::string& message : ended.messages) shown.push_back(withoutLocations(message));
    EXPECT_EQ(shown, c.messages);
    // Standard output keeps its report, with the same text and location.
    for (const Failure& failure : ended.reported) {
      // The comparison above masked the locations, so the real ones are checked here: the report
      // built from the failure's code and place must appear in the output, and the message must
      // carry the same location before its closing bracket.
      const std::string report = failureReport(failure.code, failure.where);
      EXPECT_NE(ended.fixture.output.all().find(report), std::string::npos) << report;
      EXPECT_NE(failureMessage(failure).find(" at " + failureLocation(failure.where) + ")"),
                std::string::npos);
    }
  }
}

TEST(FailureMessage, ARecordTheFileEndsInsideNamesTheLineItBeganOn) {
  struct Case {
    const char* name;
    std::string download;
    long line;
  };
  const std::vector<Case> cases = {
      {"an empty line after the last record", matched + missing + "\r\n", 3},
      {"blanks on the last line", matched + "   \r\n", 2},
      {"a short record", matched + "\"01-02-93\",\"10:00\",\"ANN\"\r\n", 2},
      {"a record that began on the line before", matched + "a,b,c,d,e,f,g,h,i\r\n", 2},
      {"the short record of a Unix file", "x,y\n\n", 1},
      {"after a line with a CR alone and an LF CR", matched + "a,b,c,d,e,f,g\rh\n\rshort", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EndedRun ended([&](RunFixture& f) { f.addFile("DOWNLOAD.TXT", c.download); });
    // An assertion and not an expectation, because the lines below index the first report and
    // message.
    ASSERT_EQ(ended.reported.size(), 1u);
    EXPECT_EQ(ended.reported[0].code, 0x103E);
    EXPECT_EQ(ended.reported[0].recordLine, c.line);
    EXPECT_EQ(withoutLocations(ended.messages[0]),
              "vastor: DOWNLOAD.TXT: the file ends inside the record that begins on line " +
                  std::to_string(c.line) + " (Input past end of file at LOC)");
  }
}

TEST(FailureMessage, ARecordWithoutAFileNameNamesItsLine) {
  EndedRun ended([](RunFixture& f) {
    f.addFile("DOWNLOAD.TXT", matched + "\"01-02-93\",\"10:00\",\"ANN\",\"X\",\"  \",\"1\",\"Z\",\"2400\"\r\n");
  });
  ASSERT_EQ(ended.messages.size(), 1u);
  EXPECT_EQ(withoutLocations(ended.messages[0]),
            "vastor: DOWNLOAD.TXT: the record that begins on line 2 has no file name "
            "(Illegal function call at LOC)");
  // A field too long for a text is told as such.
  EndedRun longField([](RunFixture& f) { f.addFile("DOWNLOAD.TXT", std::string(40000, 'x')); });
  ASSERT_EQ(longField.messages.size(), 1u);
  EXPECT_EQ(withoutLocations(longField.messages[0]),
            "vastor: DOWNLOAD.TXT: a field or line is longer than a text can hold "
            "(Illegal function call at LOC)");
}

TEST(FailureMessage, WithoutAFileTheTextAndLocationAlone) {
  const Failure internal{0x1005, CallSite::current()};
  EXPECT_EQ(failureMessage(internal), "vastor: Illegal function call at 0000:0000");
  // This failure's text stands without a location, although a call site is passed just as for the
  // one above.
  const Failure startUp{0x9801, CallSite::current()};
  EXPECT_EQ(failureMessage(startUp), "vastor: Error during run-time initialization");
  // The shown name stands in for the file's, as the list's name as typed does.
  const Failure onList{0x1035, CallSite::current(), "EXTRA.LST", ENOENT};
  EXPECT_EQ(failureMessage(onList, "extra.lst"),
            "vastor: extra.lst: No such file or directory (File not found at 0000:0000)");
}

TEST(EndMessage, WhatEndedTheRunAndHowFarItGot) {
  RunTally tally;
  // The message counts what was written, not what was read: 6 + 2 found make 8 in DOWNLOAD.NEW,
  // and with the 4 not found that is 12, although 13 records were read.
  tally.filesOpened = true;
  tally.read = 13;
  tally.foundInIndex = 6;
  tally.foundInList = 2;
  tally.notFound = 4;
  // Left at its defaults, where filesOpened is false; that gives the "before any file was opened"
  // wording in place of the counts.
  RunTally notOpened;
  struct Case {
    RunEnd end;
    const RunTally* tally;
    std::string message;
  };
  const std::string held =
      "DOWNLOAD.NEW and NOTFOUND.LST hold the first 12 records of DOWNLOAD.TXT (8 and 4)";
  // A normal end has no message. The ends for a missing index and a busy directory say nothing
  // about progress, and the busy one passes on the text it carries. The other ends add how far the
  // run got.
  const std::vector<Case> cases = {
      {{EndKind::normal}, &tally, ""},
      {{EndKind::aborted}, &tally, "vastor: stopped by the answer Y to the abort question; " + held},
      {{EndKind::aborted}, &notOpened,
       "vastor: stopped by the answer Y to the abort question; before any file was opened"},
      {{EndKind::quiet}, &tally,
       "vastor: standard input ran out at a key poll; " + held +
           "; with nobody at the keyboard, run vastor --batch"},
      {{EndKind::breakKey}, &tally,
       "vastor: stopped by the break key at the abort question; " + held},
      {{EndKind::signal, SIGTERM}, &tally, "vastor: ended by " + shown(SIGTERM, "SIGTERM") + "; " + held},
      {{EndKind::signal, SIGXCPU}, &notOpened,
       "vastor: ended by " + shown(SIGXCPU, "SIGXCPU") + "; before any file was opened"},
      {{EndKind::noIndex}, &notOpened,
       "vastor: no index in /srv/bbs: PATHLIST.IDX is missing or empty; build one there with "
       "'vastor-index build AREA...'"},
      {{EndKind::busy, 0, "/srv/bbs: directory in use by process 7 (vastor); no file touched"},
       &notOpened, "vastor: /srv/bbs: directory in use by process 7 (vastor); no file touched"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(endMessage(c.end, *c.tally, "/srv/bbs"), c.message);
  }
  // A number without a known name falls back to the number itself: 0x7fff is 32767.
  EXPECT_EQ(signalName(0x7fff), "signal 32767");
}

TEST(EndMessage, SummaryCountsAgainstTheFilesOfARun) {
  RunFixture fixture(false);
  fixture.addFile("PATHLIST.IDX", buildIndex({"A.ZIP"}));
  // A.ZIP comes twice and is counted and written each time: 4 read, 2 found in the index, 1 in the
  // list and 1 not found.
  fixture.addFile("DOWNLOAD.TXT", matched + missing + listed + matched);
  fixture.addFile("EXTRA.LST", "C.ZIP\r\n");
  fixture.run.tail = "EXTRA.LST";
  // A run that completes also leaves by an exception, a RunEnd, so the tally is read from the
  // fixture afterwards.
  EXPECT_THROW(runVastor(fixture.run), RunEnd);
  const RunTally& tally = fixture.run.tally;
  EXPECT_TRUE(tally.filesOpened);
  EXPECT_EQ(summaryMessage(tally),
            "vastor: 4 records read from DOWNLOAD.TXT; 3 written to DOWNLOAD.NEW "
            "(2 found in the index, 1 in the list), 1 to NOTFOUND.LST");
  // The found records keep their input order, and the quotes around the fields are gone.
  EXPECT_EQ(fixture.file("DOWNLOAD.NEW"), "01-02-93,10:00,ANN,X,A.ZIP,1,Z,2400\r\n"
                                          "01-02-93,10:00,CY,X,C.ZIP,1,Z,2400\r\n"
                                          "01-02-93,10:00,ANN,X,A.ZIP,1,Z,2400\r\n");
  EXPECT_EQ(fixture.file("NOTFOUND.LST"), "B.ZIP         BOB\r\n");
  // A count of one takes the singular "record". The tally's filesOpened is left unset, which does
  // not alter the summary.
  RunTally one;
  one.read = 1;
  one.notFound = 1;
  EXPECT_EQ(summaryMessage(one), "vastor: 1 record read from DOWNLOAD.TXT; 0 written to "
                                 "DOWNLOAD.NEW (0 found in the index, 0 in the list), 1 to "
                                 "NOTFOUND.LST");
}

TEST(FileChannelsLines, AnOffsetsLineAsAnEditorCountsThem) {
  struct Case {
    std::string bytes;
    std::int64_t offset;
    long line;
  };
  const std::vector<Case> cases = {
      {"", 0, 1},
      {"ab\r\ncd", 4, 2},
      {"ab\ncd\n", 6, 3},
      {"ab\rcd\r\r", 7, 4},
      {"ab\n\rcd", 4, 2},      // LF CR is one line end
      {"\n\n\r\r\n", 5, 4},    // LF, LF CR, CR LF
      {std::string(5000, 'x') + "\r\n" + std::string(5000, 'y') + "\n", 10003, 3},
  };
  for (const Case& c : cases) {
    RunFixture fixture;
    fixture.addFile("T.TXT", c.bytes);
    fixture.channels.openChannel("T.TXT", 2, ChannelMode::input);
    EXPECT_EQ(fixture.channels.lineAt(2, c.offset), c.line) << c.offset;
  }
  RunFixture fixture;
  // Lines count from 1, so 0 cannot be mistaken for a real line. This fixture is a fresh one on
  // which channel 2 was not opened.
  EXPECT_EQ(fixture.channels.lineAt(2, 10), 0);  // no such channel
}

}  // namespace
}  // namespace vastor
