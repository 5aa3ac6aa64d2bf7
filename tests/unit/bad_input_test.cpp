// Boards built wrong on purpose: a malformed index, download lists with lines
// of the wrong shape, odd bytes. Each must end as the run's rules say (never
// a crash), with every record handled before the end in its file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/driver.h"
#include "support/index_builder.h"
#include "support/run_fixture.h"

namespace vastor {
namespace {

using testing::buildIndex;
using testing::putLittleEndian16;
using testing::RunFixture;

struct Outcome {
  FailureCode failure = 0;   // 0: the run ended without a failure
  std::string matched;       // DOWNLOAD.NEW
  std::string notFound;      // NOTFOUND.LST
};

Outcome runBoard(const std::string& index, const std::string& downloads) {
  RunFixture fixture(false);
  fixture.addFile("PATHLIST.IDX", index);
  fixture.addFile("DOWNLOAD.TXT", downloads);
  Outcome outcome;
  try {
    runVastor(fixture.run);
  } catch (const Failure& failure) {
    outcome.failure = failure.code;
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.kind, EndKind::normal);
  }
  fixture.channels.closeChannels();
  outcome.matched = fixture.file("DOWNLOAD.NEW");
  outcome.notFound = fixture.file("NOTFOUND.LST");
  return outcome;
}

struct Case {
  std::string what;
  std::string file;   // the malformed index or download list
  Outcome expected;
};

void expectOutcome(const Case& c, const Outcome& outcome) {
  EXPECT_EQ(outcome.failure, c.expected.failure) << c.what;
  EXPECT_EQ(outcome.matched, c.expected.matched) << c.what;
  EXPECT_EQ(outcome.notFound, c.expected.notFound) << c.what;
}

std::string withStart(std::string index, int letter, int start) {
  putLittleEndian16(index, 2 + 2 * static_cast<std::size_t>(letter - 'A'), start);
  return index;
}

std::string withCount(std::string index, int count) {
  putLittleEndian16(index, 0, count);
  return index;
}

const std::string abRecord = "1,2,JOE,4,AB.ZIP,6,7,8\r\n";
const std::string zzRecord = "1,2,ZED,4,ZZ.ZIP,6,7,8\r\n";

TEST(BadIndex, EndsAsTheRulesSay) {
  const std::string good = buildIndex({"AB.ZIP", "ZZ.ZIP"});
  const std::vector<Case> cases = {
      {"good", good, {0, abRecord + zzRecord, ""}},
      // Missing head values read as 0: A's bucket ends before it starts.
      {"short head", good.substr(0, 3), {0, "", "AB.ZIP        JOE\r\nZZ.ZIP        ZED\r\n"}},
      // Records past the end read as zero bytes and match nothing; ZZ.ZIP
      // is found first all the same.
      {"count past the end", withCount(good, 40), {0, abRecord + zzRecord, ""}},
      {"starts past the end", withStart(withStart(good, 'A', 3000), 'B', 3002),
       {0, zzRecord, "AB.ZIP        JOE\r\n"}},
      // A position of 0 or below is a bad record number, records before it kept.
      {"negative start", withStart(good, 'Z', -40), {0x103F, abRecord, ""}},
      {"negative count", withCount(good, -3), {0, abRecord, "ZZ.ZIP        ZED\r\n"}},
  };
  for (const Case& c : cases) expectOutcome(c, runBoard(c.file, abRecord + zzRecord));
}

TEST(BadDownloadList, EndsAsTheRulesSay) {
  const std::string index = buildIndex({"AB.ZIP", "ZZ.ZIP"});
  const std::vector<Case> cases = {
      // Nine fields: the ninth starts the next record, which takes seven
      // fields of the next line (its name is "4", its user "2"), and the
      // last field left cannot make a whole record.
      {"too many fields", "1,2,JOE,4,AB.ZIP,6,7,8,9\r\n" + zzRecord,
       {0x103E, abRecord, "4             2\r\n"}},
      // Six fields: the record runs on into the next line.
      {"too few fields", "1,2,JOE,4,AB.ZIP,6\r\n7,8\r\n" + zzRecord,
       {0, "1,2,JOE,4,AB.ZIP,6,7,8\r\n" + zzRecord, ""}},
      // A quote left open takes the rest of the file into one field.
      {"open quote", abRecord + "1,2,\"ZED,4,ZZ.ZIP,6,7,8\r\n", {0x103E, abRecord, ""}},
      // NUL bytes vanish; 26 ends the file; high bytes are data.
      {"nul bytes", std::string("1,2,J\0OE,4,AB.\0ZIP,6,7,8\r\n", 26), {0, abRecord, ""}},
      {"byte 26", abRecord + "\x1a" + zzRecord, {0, abRecord, ""}},
      {"high bytes", "1,2,\xe9\xff,4,\x80\x81.ZIP,6,7,8\r\n",
       {0, "", "\x80\x81.ZIP        \xe9\xff\r\n"}},
      {"a line of blanks at the end", abRecord + "   ", {0x103E, abRecord, ""}},
  };
  for (const Case& c : cases) expectOutcome(c, runBoard(index, c.file));
}

}  // namespace
}  // namespace vastor
