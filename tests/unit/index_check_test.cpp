#include "index_tool/index_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vastor::index_tool {
namespace {

// Written byte by byte: four records, 1ST.ZIP below A, AB.ZIP and AC.ZIP for
// A (starting at record 1), B.ZIP for B (record 3), every later letter
// starting at 4, the end.
const std::string goodIndex =
    std::string("\x04\x00"                  // record count 4
                "\x01\x00" "\x03\x00"       // A 1, B 3
                "\x04\x00\x04\x00\x04\x00\x04\x00\x04\x00\x04\x00\x04\x00\x04\x00"  // C to J
                "\x04\x00\x04\x00\x04\x00\x04\x00\x04\x00\x04\x00\x04\x00\x04\x00"  // K to R
                "\x04\x00\x04\x00\x04\x00\x04\x00\x04\x00\x04\x00\x04\x00\x04\x00",  // S to Z
                54) +
    std::string(74, '\0') +
    std::string("1ST     ZIP\x01\x00"
                "AB      ZIP\x01\x00"
                "AC      ZIP\x02\x00"
                "B       ZIP\x01\x00",
                52);

std::string changed(std::string bytes, std::size_t offset, const std::string& with) {
  bytes.replace(offset, with.size(), with);
  return bytes;
}

std::size_t recordAt(int number) { return 128 + 13 * static_cast<std::size_t>(number); }

// An index of stored names (the 8-byte name and 3-byte extension, padded
// with blanks) and letter starts; starts not given are the count.
std::string indexOf(const std::vector<std::string>& stored, const std::vector<int>& starts) {
  const int count = static_cast<int>(stored.size());
  std::string bytes;
  auto put16 = [&bytes](int value) {
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>((value >> 8) & 0xFF);
  };
  put16(count);
  for (std::size_t letter = 0; letter < 26; ++letter)
    put16(letter < starts.size() ? starts[letter] : count);
  bytes += std::string(74, '\0');
  for (const std::string& name : stored) bytes += name + std::string(2, '\0');
  return bytes;
}

std::vector<std::string> textsOf(const std::vector<Finding>& findings) {
  std::vector<std::string> texts;
  for (const Finding& finding : findings) texts.push_back(finding.text);
  return texts;
}

TEST(IndexCheck, AWellOrderedIndexHasNoFindings) {
  EXPECT_EQ(textsOf(checkIndex(goodIndex)), std::vector<std::string>{});
  // A name held inside a record before the early stop is found there: the
  // run matches by containment, so nothing is lost.
  std::string inside = changed(goodIndex, 4, std::string("\x04\x00", 2));  // B starts at 4
  inside = changed(inside, recordAt(1), "AAB     ZIP");
  inside = changed(inside, recordAt(3), "AB      ZIP");
  EXPECT_EQ(textsOf(checkIndex(inside)), std::vector<std::string>{});

  struct Case {
    std::string what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      // The run's bucket for names below A reaches one record further than
      // a letter's, to A's first: a name below A stored there is found.
      // Its second key ('.') lies below every A name's, so A's scan passes it.
      {"below A at the start of A", indexOf({"!       ZIP", "AB      ZIP", "B       ZIP"}, {0, 2})},
      // Equal second keys do not stop the scan.
      {"equal second keys", indexOf({"AB      ZIP", "ABC     ZIP", "AB1     ZIP"}, {0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(textsOf(checkIndex(c.bytes)), std::vector<std::string>{});
  }
}

TEST(IndexCheck, EachFaultIsNamedWithItsRecord) {
  struct Case {
    std::string what;
    std::string bytes;
    std::vector<std::string> findings;
  };
  const std::vector<Case> cases = {
      {"empty", "", {"the file is empty: the run reports a missing index"}},
      {"short head",
       goodIndex.substr(0, 40),
       {"head: the file has 40 bytes, fewer than the 54 the run reads; the missing values read as 0",
        "head: the record count 4 reaches beyond the end of the file, which holds 0 records",
        "head: the start of T (0) is smaller than the start of S (4)"}},
      {"negative count",
       changed(goodIndex, 0, "\xff\xff"),
       {"head: the record count -1 is negative"}},
      {"count beyond the end",
       changed(goodIndex, 0, "\x05"),
       {"head: the record count 5 reaches beyond the end of the file, which holds 4 records"}},
      {"count beyond the end, a record cut short",
       changed(goodIndex, 0, "\x06") + "C    ",
       {"head: the record count 6 reaches beyond the end of the file, which holds 4 records and 5 "
        "bytes of another",
        // The run reads the missing bytes as zeros.
        "record 4 (C    \\x00\\x00\\x00.\\x00\\x00\\x00): holds the byte \\x00, which no "
        "download name can hold"}},
      {"trailing bytes", goodIndex + "xy", {"head: 2 bytes after the last record"}},
      {"negative start",
       changed(goodIndex, 4, "\xff\xff"),
       {"head: the start of B (-1) is negative",
        "head: the start of B (-1) is smaller than the start of A (1)",
        "record 1 (AB.ZIP): outside the bucket of A (an empty bucket)",
        "record 2 (AC.ZIP): outside the bucket of A (an empty bucket)"}},
      {"start beyond the count",
       changed(goodIndex, 52, "\x09"),
       {"head: the start of Z (9) lies beyond the record count 4"}},
      // Y's bucket then runs to record 4, one past the last: the run reads
      // it as zero bytes.
      {"start one beyond the count",
       changed(goodIndex, 52, "\x05"),
       {"head: the start of Z (5) lies beyond the record count 4"}},
      {"start below the one before",
       changed(goodIndex, 6, "\x02"),
       {"head: the start of C (2) is smaller than the start of B (3)",
        "record 3 (B.ZIP): outside the bucket of B (an empty bucket)"}},
      {"record outside its bucket",
       changed(goodIndex, recordAt(3), "AD      ZIP"),
       {"record 3 (AD.ZIP): outside the bucket of A (records 1 to 2)"}},
      {"second character decreasing",
       changed(changed(goodIndex, recordAt(1), "AC      ZIP"), recordAt(2), "AB      ZIP"),
       {"record 2 (AB.ZIP): the scan stops at record 1 (AC.ZIP) and never reaches it: C lies "
        "above B"}},
      // The scan passes a record whose second key equals the name's: the
      // stop is the first one above it, not the first one that is not below.
      {"stop after an equal key",
       indexOf({"1ST     ZIP", "ABX     ZIP", "AC      ZIP", "AB      ZIP", "B       ZIP"},
               {1, 4}),
       {"record 3 (AB.ZIP): the scan stops at record 2 (AC.ZIP) and never reaches it: C lies "
        "above B"}},
      {"lower case",
       changed(goodIndex, recordAt(2), "Ac      zip"),
       {"record 2 (Ac.zip): lower-case letters, which never match a download name"}},
      {"lower case z alone",
       changed(goodIndex, recordAt(2), "AZz     ZIP"),
       {"record 2 (AZz.ZIP): lower-case letters, which never match a download name"}},
      {"a NUL",
       changed(goodIndex, recordAt(2), std::string("AC\0", 3)),
       {"record 2 (AC\\x00.ZIP): holds the byte \\x00, which no download name can hold"}},
      {"byte 26",
       changed(goodIndex, recordAt(2) + 8, "Z\x1a "),
       {"record 2 (AC.Z\\x1a): holds the byte \\x1a, which no download name can hold"}},
      {"a leading blank",
       changed(goodIndex, recordAt(3), " B"),
       {"record 3 ( B.ZIP): starts with a blank, which no download name does"}},
      {"a duplicate",
       changed(goodIndex, recordAt(2), "AB      ZIP"),
       {"record 2 (AB.ZIP): the same name as record 1"}},
      {"an escape in a name",
       changed(goodIndex, recordAt(2), "A\x1b"),
       {"record 2 (A\\x1b.ZIP): the scan stops at record 1 (AB.ZIP) and never reaches it: B "
        "lies above \\x1b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Finding> findings = checkIndex(c.bytes);
    EXPECT_EQ(textsOf(findings), c.findings);
  }
}

TEST(IndexCheck, FindingsCarryTheirRecordNumbers) {
  const std::string bytes = changed(goodIndex + "x", recordAt(2), "AB      ZIP");
  const std::vector<Finding> findings = checkIndex(bytes);
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0].record, -1);
  EXPECT_EQ(findings[1].record, 2);
}

// Every cut of an index is read as the run would read it, without a fault
// of the checker's own (the fuzz target tries any bytes).
TEST(IndexCheck, EveryPrefixOfAnIndexIsChecked) {
  for (std::size_t length = 0; length <= goodIndex.size(); ++length) {
    const std::vector<Finding> findings = checkIndex(goodIndex.substr(0, length));
    EXPECT_EQ(findings.empty(), length == goodIndex.size()) << length;
  }
}

}  // namespace
}  // namespace vastor::index_tool
