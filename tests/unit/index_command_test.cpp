// vastor-index on an in-memory file system: the build's round trip through
// the run's own index reader and a whole run, its reports, its limit, and
// the faults that must leave the old index as it was.
#include "index_tool/index_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

#include "index_tool/index_files.h"
#include "index_tool/index_layout.h"
#include "run/driver.h"
#include "run/index_file.h"
#include "support/fake_file_system.h"
#include "support/run_fixture.h"

namespace vastor::index_tool {
namespace {

using vastor::testing::FakeFileSystem;

// Drives runIndexTool in process against one fake file system, with /BOARD as the current
// directory. The files outlive a single run, so a test can build an index and then check or dump
// it with the same Tool.
struct Tool {
  Tool() { files.setCurrentDirectory("/BOARD"); }

  // Clears both streams first, so after a call out and err hold the text of that call alone. The
  // callback reads the member signal at the moment it is polled; 0 means that no signal has come.
  int run(const std::vector<std::string>& arguments) {
    out.str("");
    err.str("");
    ToolStreams streams{out, err, false};
    return runIndexTool(arguments, files, streams, [this] { return signal; });
  }
  // The directory comes without a trailing slash, since one is put before each name. The content
  // is a single byte because the tests look at names, not at what the area files hold.
  void addFiles(const std::string& directory, const std::vector<std::string>& names) {
    files.addDirectory(directory);
    for (const std::string& name : names) files.addFile(directory + "/" + name, "x");
  }
  // Sorted by byte value, so that comparisons do not hang on the order of the listing; a name
  // starting with a dot comes before PATHLIST.IDX.
  std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    files.listDirectory(directory, names);
    std::sort(names.begin(), names.end());
    return names;
  }

  FakeFileSystem files;
  std::ostringstream out;
  std::ostringstream err;
  int signal = 0;
};

// Names below A, above Z, of one letter, with - or . as second character,
// differing only in case, not 8.3 at all, over three areas, one empty.
struct RoundTrip : ::testing::Test {
  void SetUp() override {
    // Of these 22 names, 7 are not 8.3 and ab.ZIP repeats Ab.Zip, which leaves 14; the link added
    // below makes the 15 that the report gives for area 1.
    tool.addFiles("/AREAS/ONE", {"1ST.ZIP", "!bang.txt", "A", "a-1.zip", "A.B", "Ab.Zip",
                                 "ab.ZIP", "readme.txt", "B-.ZIP", "Z", "zz.top", "_x.zip",
                                 "~T.TXT", "`Q", "{A}.ZIP", "long name.txt", "toolong12.zip",
                                 "a.b.c", ".hidden", "x.", "na\xc3\xafve.txt", "x.abcd"});
    // The directory and the device must stay out of the index, and the expected report does not
    // mention them as skipped either.
    tool.files.addDirectory("/AREAS/ONE/SUB");
    tool.files.addDevice("/AREAS/ONE/FIFO");
    tool.addFiles("/AREAS/TWO", {"README.TXT", "TWO.DAT", "new.txt"});
    // A link to a regular file is indexed under its own name and in the area that holds the link,
    // so LINK.TXT and TWO.DAT are two records.
    tool.files.addLink("/AREAS/ONE/LINK.TXT", "/AREAS/TWO/TWO.DAT");
    tool.files.addDirectory("/AREAS/EMPTY");
  }
  Tool tool;
  // The order is that of the upper-cased text with its dot, not of the space-padded stored form:
  // '-' sorts before '.', so A-1.ZIP precedes "A.", while padded with spaces A would come first. A
  // name without extension reads back with a trailing dot.
  const std::vector<std::string> indexed = {
      "!BANG.TXT", "1ST.ZIP", "A-1.ZIP", "A.",  "A.B", "AB.ZIP",  "B-.ZIP",  "LINK.TXT", "NEW.TXT",
      "README.TXT", "TWO.DAT", "Z.",     "ZZ.TOP", "_X.ZIP", "`Q.", "{A}.ZIP", "~T.TXT"};
};

// Checks one build from three sides: the messages, the index as loadIndexHead and readCandidate
// see it, and the raw bytes that these do not show.
TEST_F(RoundTrip, TheRunsOwnReaderSeesEveryNameInOrder) {
  ASSERT_EQ(tool.run({"build", "/AREAS/ONE", "/AREAS/TWO/", "/AREAS/EMPTY"}), 0) << tool.err.str();
  // Within an area the names are taken in byte order, so Ab.Zip comes before ab.ZIP and is the one
  // kept; between areas the one given first wins. A trailing slash stays in the area's line but is
  // not doubled in the paths of its files.
  EXPECT_EQ(tool.err.str(),
            "skipped: /AREAS/ONE/.hidden: not an 8.3 name\n"
            "skipped: /AREAS/ONE/a.b.c: not an 8.3 name\n"
            "skipped: /AREAS/ONE/long name.txt: not an 8.3 name\n"
            "skipped: /AREAS/ONE/na\\xc3\\xafve.txt: not an 8.3 name\n"
            "skipped: /AREAS/ONE/toolong12.zip: not an 8.3 name\n"
            "skipped: /AREAS/ONE/x.: not an 8.3 name\n"
            "skipped: /AREAS/ONE/x.abcd: not an 8.3 name\n"
            "duplicate: /AREAS/ONE/ab.ZIP: the same name as /AREAS/ONE/Ab.Zip, which is indexed\n"
            "duplicate: /AREAS/TWO/README.TXT: the same name as /AREAS/ONE/readme.txt, which is "
            "indexed\n"
            "area 1 (/AREAS/ONE): 15 names indexed\n"
            "area 2 (/AREAS/TWO/): 2 names indexed\n"
            "area 3 (/AREAS/EMPTY): 0 names indexed\n"
            "7 names skipped (not 8.3 names), 2 duplicates left out\n"
            "PATHLIST.IDX: 17 records written\n");
  // The file written beside the index must be gone once the build has ended well.
  EXPECT_EQ(tool.namesIn("/BOARD"), std::vector<std::string>{"PATHLIST.IDX"});

  vastor::testing::RunFixture board;
  board.addFile("PATHLIST.IDX", tool.files.contents("/BOARD/PATHLIST.IDX"));
  board.channels.openChannel("pathlist.idx", indexChannel, ChannelMode::binary);
  const IndexHeader head = loadIndexHead(board.run);
  EXPECT_EQ(head.recordCount, 17);
  // One start per letter, A to Z. A letter without names takes the start of the next letter that
  // has some: C to L share 7 with LINK.TXT, record 7, and M shares 8 with N. U to Y likewise share
  // 11 with Z.
  const std::vector<int> starts = {2, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8,
                                   8, 9, 9, 9, 9, 10, 10, 11, 11, 11, 11, 11, 11};
  // Element 0 belongs to no letter, A is element 1, hence the + 1.
  EXPECT_EQ(std::vector<int>(head.letterStarts.begin() + 1, head.letterStarts.end()), starts);
  std::vector<std::string> names;
  // Positions in a binary channel count from 1, so record 0, at offset 128 behind the head, is at
  // position 129; each record takes 13 bytes.
  for (int r = 0; r < head.recordCount; ++r)
    names.emplace_back(readCandidate(board.run, 129 + 13 * r).text());
  EXPECT_EQ(names, indexed);
  // The area a name came from is the record's value; the bytes after the
  // count and the starts are zeros.
  const std::string bytes = tool.files.contents("/BOARD/PATHLIST.IDX");
  // The count and 26 starts of two bytes each end at offset 54, and 74 more bytes fill the head up
  // to 128.
  EXPECT_EQ(bytes.substr(54, 74), std::string(74, '\0'));
  // Record 8 is at offset 232: eleven bytes of padded name, then the area as two bytes, low byte
  // first. The explicit length 13 keeps the final zero byte in the string.
  EXPECT_EQ(bytes.substr(128 + 13 * 8, 13), std::string("NEW     TXT\x02\x00", 13));
  // README.TXT is in both areas; the value 1 shows that the copy in the first area was kept.
  EXPECT_EQ(bytes.substr(128 + 13 * 9, 13), std::string("README  TXT\x01\x00", 13));
}

// The 19 names in the list stand for 17 records, because both spellings of the two duplicate pairs
// are there and have to be found through one record.
TEST_F(RoundTrip, AWholeRunFindsEveryIndexedFile) {
  ASSERT_EQ(tool.run({"build", "/AREAS/ONE", "/AREAS/TWO", "/AREAS/EMPTY"}), 0);
  vastor::testing::RunFixture board;
  board.addFile("PATHLIST.IDX", tool.files.contents("/BOARD/PATHLIST.IDX"));
  // Every file by the name its area holds, whatever the case.
  const std::vector<std::string> downloads = {
      "1ST.ZIP", "!bang.txt", "A", "a-1.zip", "A.B", "Ab.Zip", "ab.ZIP", "readme.txt", "B-.ZIP",
      "Z", "zz.top", "_x.zip", "~T.TXT", "`Q", "{A}.ZIP", "README.TXT", "TWO.DAT", "new.txt",
      "LINK.TXT"};
  std::string list;
  // The lines differ in nothing but the name, so a line that goes astray points to the lookup of
  // its name.
  for (const std::string& name : downloads) list += "01-02-93,10:00,SYSOP,X," + name + ",1,Z,2400\r\n";
  board.addFile("DOWNLOAD.TXT", list);
  // The run ends by throwing RunEnd, even when it ends normally, so the exception is part of the
  // expected path.
  try {
    runVastor(board.run);
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.kind, EndKind::normal);
  }
  board.channels.closeChannels();
  // An empty NOTFOUND.LST means that no name was missed, and DOWNLOAD.NEW must repeat the input
  // byte for byte.
  EXPECT_EQ(board.file("NOTFOUND.LST"), "");
  EXPECT_EQ(board.file("DOWNLOAD.NEW"), list);
}

// Starting at 100000 keeps the numbers at six digits for the counts used here, so the names are
// distinct, valid 8.3 names and their text order is their numeric order: 32767 names run from
// F100000.ZIP to F132766.ZIP.
std::vector<std::string> manyNames(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back("F" + std::to_string(100000 + i) + ".ZIP");
  return names;
}

// The record count is a signed 16-bit number, whose largest value is 32767. That many names must
// build and pass check; one more must fail before anything is written.
TEST(IndexLimit, AtMost32767Names) {
  Tool tool;
  tool.addFiles("/AREA", manyNames(32767));
  ASSERT_EQ(tool.run({"build", "/AREA"}), 0) << tool.err.str();
  const IndexContents index = readIndex(tool.files.contents("/BOARD/PATHLIST.IDX"));
  EXPECT_EQ(index.count, 32767);
  EXPECT_EQ(index.records.size(), 32767u);
  EXPECT_EQ(tool.run({"check"}), 0) << tool.out.str();

  // The name too many comes from a second area, which shows that the limit applies to the sum over
  // the areas and not to a single one.
  Tool over;
  over.addFiles("/AREA", manyNames(32767));
  over.addFiles("/MORE", {"ONEMORE.ZIP"});
  EXPECT_EQ(over.run({"build", "/AREA", "/MORE"}), 1);
  EXPECT_EQ(over.err.str(),
            "vastor-index: 32768 names found, more than the 32767 an index can hold; no index "
            "written\n");
  EXPECT_EQ(over.namesIn("/BOARD"), std::vector<std::string>{});
}

// The old index, a file the tool must never cut or replace by mistake.
const std::string oldIndex = "old index bytes";

// Each case breaks a different step of the build: writing, creating, renaming or syncing the new
// file. After each one the old index must hold its old bytes and the new file must be gone, which
// works because the old file is not touched before the rename.
TEST(IndexBuild, FaultsLeaveTheOldIndexAsItWas) {
  struct Case {
    std::string what;
    std::function<void(FakeFileSystem&)> fault;
    std::string message;
    int status;
  };
  // An index of 20 names takes 128 + 13 * 20 = 388 bytes, so a disk that is full after 100 stops
  // the build before even the head is complete.
  const std::vector<Case> cases = {
      {"disk full", [](FakeFileSystem& f) { f.fillUpAfter(100); },
       "vastor-index: PATHLIST.IDX: No space left on device\n", 1},
      {"read-only directory",
       [](FakeFileSystem& f) { f.failCreate("/BOARD/.PATHLIST.IDX.new", EROFS); },
       "vastor-index: PATHLIST.IDX: cannot create a new file beside it: Read-only file system\n",
       1},
      {"rename refused", [](FakeFileSystem& f) { f.failRename("/BOARD/PATHLIST.IDX", EACCES); },
       "vastor-index: PATHLIST.IDX: Permission denied\n", 1},
      {"sync fails", [](FakeFileSystem& f) { f.failSync("/BOARD/.PATHLIST.IDX.new", EIO); },
       "vastor-index: PATHLIST.IDX: Input/output error\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tool tool;
    tool.addFiles("/AREA", manyNames(20));
    tool.files.addFile("/BOARD/PATHLIST.IDX", oldIndex);
    // Set up after the areas and the old index, so that the fault meets the build and not the
    // preparation of the test.
    c.fault(tool.files);
    // Without --force the build would refuse because the index exists, and would not reach the
    // broken step.
    EXPECT_EQ(tool.run({"build", "--force", "/AREA"}), c.status);
    EXPECT_EQ(tool.err.str(), c.message);
    EXPECT_EQ(tool.files.contents("/BOARD/PATHLIST.IDX"), oldIndex);
    EXPECT_EQ(tool.namesIn("/BOARD"), std::vector<std::string>{"PATHLIST.IDX"});
  }
}

// A signal that arrives between two writes must end the build, remove the half-written file and
// leave the old index alone.
TEST(IndexBuild, AnInterruptedBuildRemovesItsNewFile) {
  Tool tool;
  tool.addFiles("/AREA", manyNames(20));
  tool.files.addFile("/BOARD/PATHLIST.IDX", oldIndex);
  // Splits the 388 bytes of the index into seven writes of at most 64 bytes, which gives the build
  // points between writes at which to poll for a signal.
  tool.files.limitEachWrite(64);
  int writes = 0;
  ToolStreams streams{tool.out, tool.err, false};
  // Reports no signal until a third writeFile call has been made, then signal 15. Despite its
  // name, writes counts how often the signal was reported, not the writes.
  const int status = runIndexTool({"build", "--force", "/AREA"}, tool.files, streams, [&] {
    return tool.files.callCount("writeFile") > 2 ? (++writes, 15) : 0;
  });
  // 128 plus the signal number, 143 here, is the status a shell shows for a process ended by that
  // signal.
  EXPECT_EQ(status, 128 + 15);
  // Guards against a test that passes for the wrong reason: the callback must really have been
  // polled after the third write.
  EXPECT_GT(writes, 0);
  EXPECT_EQ(tool.files.contents("/BOARD/PATHLIST.IDX"), oldIndex);
  EXPECT_EQ(tool.namesIn("/BOARD"), std::vector<std::string>{"PATHLIST.IDX"});
}

TEST(IndexBuild, LeftoversOfAKilledBuildAreSteppedOverAndKept) {
  // A build killed outright leaves its new file; the next build writes
  // beside it under another name, and neither cuts nor renames the leftover.
  for (const std::vector<std::string>& leftovers :
       {std::vector<std::string>{".PATHLIST.IDX.new"},
        std::vector<std::string>{".PATHLIST.IDX.new", ".PATHLIST.IDX.new1"}}) {
    SCOPED_TRACE(leftovers.size());
    Tool tool;
    tool.addFiles("/AREA", {"A.ZIP", "B.ZIP"});
    tool.files.addFile("/BOARD/PATHLIST.IDX", oldIndex);
    // Each leftover holds its own name as content, so a file that was cut, overwritten or swapped
    // with another shows up in the comparison below.
    for (const std::string& name : leftovers) tool.files.addFile("/BOARD/" + name, name);
    EXPECT_EQ(tool.run({"build", "--force", "/AREA"}), 0) << tool.err.str();
    EXPECT_EQ(readIndex(tool.files.contents("/BOARD/PATHLIST.IDX")).count, 2);
    // Appending at the end keeps the list sorted as namesIn returns it, since the leftovers start
    // with a dot, which sorts before P.
    std::vector<std::string> expected = leftovers;
    expected.push_back("PATHLIST.IDX");
    EXPECT_EQ(tool.namesIn("/BOARD"), expected);
    for (const std::string& name : leftovers)
      EXPECT_EQ(tool.files.contents("/BOARD/" + name), name);
  }
}

TEST(IndexBuild, AnExistingIndexIsReplacedOnlyWithForce) {
  Tool tool;
  tool.addFiles("/AREA", {"A.ZIP"});
  tool.files.addFile("/BOARD/pathlist.idx", oldIndex);  // another case counts as the same file
  // The refusal names PATHLIST.IDX, the default name, although the file found in the directory is
  // spelled in lower case.
  EXPECT_EQ(tool.run({"build", "/AREA"}), 1);
  EXPECT_EQ(tool.err.str(), "vastor-index: PATHLIST.IDX: exists already; --force replaces it\n");
  EXPECT_EQ(tool.files.contents("/BOARD/pathlist.idx"), oldIndex);

  // The option is accepted after the DIR too. The new index takes over the spelling of the old
  // file, so no second file in another case appears beside it.
  EXPECT_EQ(tool.run({"build", "/AREA", "--force"}), 0) << tool.err.str();
  EXPECT_EQ(tool.namesIn("/BOARD"), std::vector<std::string>{"pathlist.idx"});
  EXPECT_EQ(readIndex(tool.files.contents("/BOARD/pathlist.idx")).count, 1);
}

// A run of vastor holds the directory the index goes to: the build touches
// nothing there, --force or not, and names the run. The lock goes with the
// build; a directory where no lock can be had is built into as before.
TEST(IndexBuild, ADirectoryInUseIsNotWrittenInto) {
  Tool tool;
  tool.addFiles("/AREA", {"A.ZIP"});
  tool.files.addDirectory("/OTHER");
  tool.files.addFile("/BOARD/PATHLIST.IDX", oldIndex);
  tool.files.holdLock("/BOARD", LockHolder{808, "vastor"});
  // The last form writes to a name that does not exist yet and is refused all the same: the lock
  // covers the directory, not a single index file.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"build", "/AREA"}, {"build", "--force", "/AREA"},
        {"build", "--force", "-o", "/BOARD/NEW.IDX", "/AREA"}}) {
    // Drops the calls of the set-up and of the previous form, so that the loop below judges this
    // run alone.
    tool.files.clearCalls();
    EXPECT_EQ(tool.run(arguments), 1);
    EXPECT_EQ(tool.err.str(),
              "vastor-index: /BOARD: directory in use by process 808 (vastor); no file touched\n");
    // Nothing opened, created or renamed, and no area read.
    for (const std::string& call : tool.files.calls()) {
      // rfind with position 0 tests for a prefix. Listing /BOARD is allowed, as it finds the index
      // whatever its case; a listing of /AREA would fail here, so the lock has to be tried before
      // the areas are read.
      EXPECT_TRUE(call.rfind("kindOf ", 0) == 0 || call.rfind("lockDirectory ", 0) == 0 ||
                  call == "listDirectory /BOARD" || call == "currentDirectory")
          << call;
    }
  }
  EXPECT_EQ(tool.namesIn("/BOARD"), std::vector<std::string>{"PATHLIST.IDX"});
  EXPECT_EQ(tool.files.contents("/BOARD/PATHLIST.IDX"), oldIndex);

  // Another directory is free; the build held it only while it ran.
  EXPECT_EQ(tool.run({"build", "-o", "/OTHER/PATHLIST.IDX", "/AREA"}), 0) << tool.err.str();
  const std::vector<std::string>& calls = tool.files.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "lockDirectory /OTHER"), calls.end());
  // The lock and the file handles must be given back when the build ends, or a later run would
  // find the directory in use.
  EXPECT_FALSE(tool.files.isLocked("/OTHER"));
  EXPECT_EQ(tool.files.openHandles(), 0u);

  // A lock that fails with ENOLCK, unlike one held by another process, does not stop the build.
  // --force is needed now because the build above left an index in /OTHER.
  tool.files.failLock("/OTHER", ENOLCK);
  EXPECT_EQ(tool.run({"build", "--force", "-o", "/OTHER/PATHLIST.IDX", "/AREA"}), 0)
      << tool.err.str();
}

TEST(IndexBuild, AnEmptyIndexIsReplacedWithoutForce) {
  // What a run that found no index leaves behind: 0 bytes, nothing to lose.
  // One byte is an index someone wrote, however short.
  struct Case {
    std::string old;
    int status;
  };
  // 128 zero bytes are a complete head with a count of 0, a valid index without records, and even
  // that needs --force. The status also tells which outcome the loop expects: 0 for replaced, 1
  // for kept.
  const std::vector<Case> cases = {{"", 0}, {std::string(1, '\0'), 1}, {std::string(128, '\0'), 1}};
  for (const Case& c : cases) {
    Tool tool;
    tool.addFiles("/AREA", {"A.ZIP"});
    tool.files.addFile("/BOARD/pathlist.idx", c.old);
    EXPECT_EQ(tool.run({"build", "/AREA"}), c.status) << c.old.size() << ": " << tool.err.str();
    // Holds for both outcomes: a replaced index keeps its lower-case name, and a refused build
    // leaves nothing beside the old one.
    EXPECT_EQ(tool.namesIn("/BOARD"), std::vector<std::string>{"pathlist.idx"});
    const std::string now = tool.files.contents("/BOARD/pathlist.idx");
    if (c.status == 0) {
      EXPECT_EQ(readIndex(now).count, 1);
    } else {
      EXPECT_EQ(now, c.old);
    }
  }
}

TEST(IndexBuild, BadAreasAndOutputsAreNamedWithTheirCause) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
    int status;
  };
  // These commands are well formed, so the status is 1 and not the 2 of a usage error. In the
  // second and third case a good area comes before the bad one, which must not lead to an index of
  // the good area alone.
  const std::vector<Case> cases = {
      {{"build", "/NOPE"}, "vastor-index: /NOPE: No such file or directory\n", 1},
      {{"build", "/AREA", "/LOCKED"}, "vastor-index: /LOCKED: Permission denied\n", 1},
      {{"build", "/AREA", "/AREA/A.ZIP"}, "vastor-index: /AREA/A.ZIP: Not a directory\n", 1},
      {{"build", "-o", "/AREA", "/AREA"}, "vastor-index: /AREA: Is a directory\n", 1},
      {{"build", "-o", "/DEV/NULL", "/AREA"}, "vastor-index: /DEV/NULL: not a regular file\n", 1},
      {{"build", "-o", "/NOWHERE/X.IDX", "/AREA"},
       "vastor-index: /NOWHERE/X.IDX: cannot create a new file beside it: No such file or "
       "directory\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Tool tool;
    tool.addFiles("/AREA", {"A.ZIP"});
    tool.files.addDevice("/DEV/NULL");
    tool.addFiles("/LOCKED", {"B.ZIP"});
    // The directory exists and it is the listing that fails, so the cause given is the refusal and
    // not a missing directory.
    tool.files.failList("/LOCKED", EACCES);
    EXPECT_EQ(tool.run(c.arguments), c.status);
    EXPECT_EQ(tool.err.str(), c.message);
    EXPECT_EQ(tool.namesIn("/BOARD"), std::vector<std::string>{});
  }
}

TEST(IndexTool, UsageErrorsGoToStandardErrorWithStatus2) {
  const std::vector<std::vector<std::string>> usages = {
      {}, {"frob"}, {"build"}, {"build", "-o"}, {"build", "--frob", "/AREA"},
      {"check", "A", "B"}, {"dump", "--force"}, {"check", "--json"}};
  for (const auto& arguments : usages) {
    Tool tool;
    EXPECT_EQ(tool.run(arguments), 2);
    EXPECT_EQ(tool.out.str(), "");
    // The newline in front of Usage requires a line before it, the one that says what is wrong.
    EXPECT_NE(tool.err.str().find("\nUsage: vastor-index build"), std::string::npos)
        << tool.err.str();
  }
  Tool tool;
  EXPECT_EQ(tool.run({"--version"}), 0);
  // The banner's version (v.9b), then the package's.
  EXPECT_EQ(tool.out.str(), "vastor-index 0.9b (package " VASTOR_VERSION ")\n");
  EXPECT_EQ(tool.run({"--help"}), 0);
  // As run clears the streams, out holds the help alone here, and the check on err below covers
  // --help but not --version.
  EXPECT_EQ(tool.out.str().rfind("Usage: vastor-index build [-o FILE] [--force] DIR...\n", 0), 0u);
  EXPECT_EQ(tool.err.str(), "");
}

// Each usage error names what is wrong in the command's own terms, from its
// options and operands, before the usage lines.
TEST(IndexTool, UsageErrorsSayWhatIsWrong) {
  // An empty message marks a command line that must not count as a usage error.
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, "no command given"},
      {{"frob"}, "unknown command frob"},
      {{"\x1b[2J"}, "unknown command \\x1b[2J"},
      {{"build"}, "build: no DIR given"},
      {{"build", "--force", "--", "-o"}, ""},  // -o after -- is a DIR: no usage error
      {{"build", "-o"}, "-o needs a FILE"},
      {{"build", "--frob", "/AREA"}, "build: unknown option --frob"},
      {{"build", "--json", "/AREA"}, "build: unknown option --json"},
      {{"check", "A", "B"}, "check: one FILE at most"},
      {{"dump", "--json", "A", "B"}, "dump: one FILE at most"},
      {{"dump", "--force"}, "dump: unknown option --force"},
      {{"check", "--json"}, "check: unknown option --json"},
      {{"check", "-o", "X"}, "check: unknown option -o"},
  };
  for (const Case& c : cases) {
    Tool tool;
    const int status = tool.run(c.arguments);
    const std::string err = tool.err.str();
    // After -- the word -o is taken as a directory. None of that name is set up, so the build may
    // still fail, and just the absence of the usage lines is checked.
    if (c.message.empty()) {
      EXPECT_EQ(err.find("Usage:"), std::string::npos) << err;
      continue;
    }
    EXPECT_EQ(status, 2) << c.message;
    // Compares the first line alone; the usage text that follows has its own test below.
    EXPECT_EQ(err.substr(0, err.find('\n')), "vastor-index: " + c.message);
  }
}

TEST(IndexTool, UsageAndHelpListEveryCommand) {
  Tool tool;
  EXPECT_EQ(tool.run({"check", "A", "B"}), 2);
  const std::string usage =
      "Usage: vastor-index build [-o FILE] [--force] DIR...\n"
      "       vastor-index check [FILE]\n"
      "       vastor-index dump [--json] [FILE]\n"
      "       vastor-index --help | --version\n";
  EXPECT_EQ(tool.err.str(), "vastor-index: check: one FILE at most\n" + usage);
  EXPECT_EQ(tool.run({"--help"}), 0);
  const std::string help = tool.out.str();
  EXPECT_EQ(help.substr(0, usage.size()), usage);
  // The leading newline ties each piece to the start of a line, so the same words inside a
  // sentence would not match.
  for (const char* line : {"\n  build  indexes the regular files directly inside each DIR (the board's\n"
                           "         file areas, in order)",
                           "\n  check  lists everything", "\n  dump   prints the index's head",
                           "\n         the same as one JSON document.\n"}) {
    EXPECT_NE(help.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(help.back(), '\n');
  EXPECT_EQ(help.find("\n\n\n"), std::string::npos);
}

// Only build writes a file, so only build catches the signals that end a
// process; the others keep their usual actions.
TEST(IndexTool, OnlyBuildCatchesTheEndingSignals) {
  struct Case {
    std::vector<std::string> arguments;
    bool caught;
  };
  // The first argument alone decides, compared with its case: build without a DIR counts although
  // it ends as a usage error, and Build does not.
  const std::vector<Case> cases = {
      {{"build", "/AREA"}, true}, {{"build"}, true},  {{"check"}, false},   {{"dump", "X"}, false},
      {{}, false},                {{"frob"}, false}, {{"--help"}, false}, {{"Build"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(catchesEndingSignals(c.arguments), c.caught)
        << (c.arguments.empty() ? "(none)" : c.arguments.front());
  }
}

TEST(IndexCheckCommand, FindsTheIndexWhateverItsCaseAndReportsUnreadableFiles) {
  Tool tool;
  tool.addFiles("/AREA", {"A.ZIP", "B.ZIP"});
  // Written in lower case on purpose: check without a FILE looks for PATHLIST.IDX and must find
  // this one.
  ASSERT_EQ(tool.run({"build", "-o", "/BOARD/pathlist.idx", "/AREA"}), 0);
  EXPECT_EQ(tool.run({"check"}), 0);
  EXPECT_EQ(tool.out.str(), "PATHLIST.IDX: 2 records, read by the run as meant\n");

  // A head cut short of its 128 bytes is whole for the run, which reads 54.
  tool.files.addFile("/BOARD/SHORT.IDX", std::string(60, '\0'));
  EXPECT_EQ(tool.run({"check", "SHORT.IDX"}), 0);
  // The zero count announces no records, so the index ends with its head at 128 bytes and 2 of the
  // 130 are left over. A problem found gives status 1.
  tool.files.addFile("/BOARD/BAD.IDX", std::string(130, '\0'));
  EXPECT_EQ(tool.run({"check", "BAD.IDX"}), 1);
  EXPECT_EQ(tool.out.str(), "head: 2 bytes after the last record\nBAD.IDX: 1 problem\n");

  struct Case {
    std::string file;
    std::function<void(FakeFileSystem&)> fault;
    std::string message;
  };
  // The faults add up on one Tool, as nothing resets it between cases. The two on pathlist.idx
  // must keep this order: with access refused first, the read error would not be reached.
  const std::vector<Case> cases = {
      {"NOPE.IDX", [](FakeFileSystem&) {}, "vastor-index: NOPE.IDX: No such file or directory\n"},
      {"/AREA", [](FakeFileSystem&) {}, "vastor-index: /AREA: Is a directory\n"},
      {"/DEV/ZERO", [](FakeFileSystem& f) { f.addDevice("/DEV/ZERO"); },
       "vastor-index: /DEV/ZERO: not a regular file\n"},
      {"PATHLIST.IDX", [](FakeFileSystem& f) { f.failReads("/BOARD/pathlist.idx"); },
       "vastor-index: PATHLIST.IDX: Input/output error\n"},
      {"PATHLIST.IDX",
       [](FakeFileSystem& f) { f.refuseAccess("/BOARD/pathlist.idx", FileAccess::read); },
       "vastor-index: PATHLIST.IDX: Permission denied\n"},
      {"BIG.IDX",
       [](FakeFileSystem& f) { f.addFile("/BOARD/BIG.IDX", std::string(largestIndexFile + 1, 'x')); },
       "vastor-index: BIG.IDX: larger than any index can be\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    c.fault(tool.files);
    for (const std::string command : {"check", "dump"}) {
      // Status 2 says that the file could not be read as an index at all, as against 1 for an
      // index that was read and has problems. Both commands must give the same message and print
      // nothing to out.
      EXPECT_EQ(tool.run({command, c.file}), 2);
      EXPECT_EQ(tool.out.str(), "");
      EXPECT_EQ(tool.err.str(), c.message);
    }
  }

  // A file of the largest size is still read, and told about as an index.
  tool.files.addFile("/BOARD/LARGEST.IDX", std::string(largestIndexFile, 'x'));
  // The size limit is inclusive: one byte more gave the error in the table above. The content
  // makes no sense as an index, which check reports with status 1, while dump shows it without
  // judging and ends with 0.
  EXPECT_EQ(tool.run({"check", "LARGEST.IDX"}), 1);
  EXPECT_EQ(tool.err.str(), "");
  EXPECT_EQ(tool.run({"dump", "LARGEST.IDX"}), 0);
}

}  // namespace
}  // namespace vastor::index_tool
