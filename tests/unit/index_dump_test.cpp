/*
 * Builds a small damaged index by hand, has readIndex parse it, and compares the text and JSON
 * dumps of the result in full, so that both forms must agree on the same records.
 */
#include "index_tool/index_dump.h"

#include <gtest/gtest.h>

#include <string>

namespace vastor::index_tool {
namespace {

// Two records, the second with an escape byte and cut short by the end of
// the file; A starts at 0, B to Z at 1.
std::string twoRecordsIndex() {
  // The count, 2, and the start of A, 0, each low byte first.
  std::string bytes("\x02\x00" "\x00\x00", 4);
  for (int letter = 2; letter <= 26; ++letter) bytes += std::string("\x01\x00", 2);
  // 54 + 74 + 15 = 143 bytes: one whole record of 13 and two bytes of the next. The literal is
  // split before B, which would otherwise be read as a hex digit of \x00.
  return bytes + std::string(74, '\0') + std::string("AB      ZIP\x07\x00" "B\x1b", 15);
}
const std::string twoRecords = twoRecordsIndex();

TEST(IndexDump, TextShowsTheHeadAndEveryRecordEscaped) {
  // The bytes that the cut record lacks are shown as zeros, and its area as 0.
  EXPECT_EQ(dumpText(readIndex(twoRecords)),
            "length: 143 bytes\n"
            "record count: 2\n"
            "letter starts: A=0 B=1 C=1 D=1 E=1 F=1 G=1 H=1 I=1 J=1 K=1 L=1 M=1 N=1 O=1 P=1 Q=1 "
            "R=1 S=1 T=1 U=1 V=1 W=1 X=1 Y=1 Z=1\n"
            "record  name           area\n"
            "     0  AB.ZIP            7\n"
            "     1  B\\x1b\\x00\\x00\\x00\\x00\\x00\\x00.\\x00\\x00\\x00      0\n");
}

TEST(IndexDump, JsonHoldsTheSame) {
  EXPECT_EQ(dumpJson(readIndex(twoRecords)),
            "{\"length\": 143, \"count\": 2, \"letterStarts\": {\"A\": 0, \"B\": 1, \"C\": 1, "
            "\"D\": 1, \"E\": 1, \"F\": 1, \"G\": 1, \"H\": 1, \"I\": 1, \"J\": 1, \"K\": 1, "
            "\"L\": 1, \"M\": 1, \"N\": 1, \"O\": 1, \"P\": 1, \"Q\": 1, \"R\": 1, \"S\": 1, "
            "\"T\": 1, \"U\": 1, \"V\": 1, \"W\": 1, \"X\": 1, \"Y\": 1, \"Z\": 1}, \"records\": [\n"
            "  {\"number\": 0, \"name\": \"AB.ZIP\", \"area\": 7},\n"
            "  {\"number\": 1, \"name\": "
            "\"B\\u001b\\u0000\\u0000\\u0000\\u0000\\u0000\\u0000.\\u0000\\u0000\\u0000\", "
            "\"area\": 0}\n"
            "]}\n");
  // The last 15 characters, newline included: without records the array closes on the same line.
  const std::string empty = dumpJson(readIndex(""));
  EXPECT_EQ(empty.substr(empty.size() - 15), "\"records\": []}\n");
}

}  // namespace
}  // namespace vastor::index_tool
