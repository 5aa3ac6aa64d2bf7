// The code page 437 glyph table against a table kept apart from the code
// (tests/data/cp437.tsv: byte, code point, glyph), read at test time, and the
// way back from typed characters.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace vastor {
namespace {

struct Row {
  char32_t codePoint = 0;
  std::string glyph;  // UTF-8
};

// The 256 rows by byte; a byte the file leaves out keeps an empty glyph.
std::vector<Row> readTable() {
  std::ifstream file(VASTOR_CP437_TABLE);
  EXPECT_TRUE(file) << "cannot read " << VASTOR_CP437_TABLE;
  std::vector<Row> rows(256);
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#' || line.rfind("byte", 0) == 0) continue;
    std::istringstream fields(line);
    std::string byte;
    std::string codePoint;
    std::getline(fields, byte, '\t');
    std::getline(fields, codePoint, '\t');
    Row& row = rows.at(std::stoul(byte));
    row.codePoint = static_cast<char32_t>(std::stoul(codePoint.substr(2), nullptr, 16));
    std::getline(fields, row.glyph);
    if (row.glyph == "(blank)") row.glyph = " ";
  }
  return rows;
}

const std::vector<Row>& table() {
  static const std::vector<Row> rows = readTable();
  return rows;
}

TEST(Cp437, EveryByteShowsTheTablesGlyph) {
  for (int byte = 0; byte < 256; ++byte) {
    const Row& row = table()[byte];
    ASSERT_FALSE(row.glyph.empty()) << "the table has no row for byte " << byte;
    EXPECT_EQ(cp437Glyph(static_cast<std::uint8_t>(byte)), row.codePoint) << byte;
    EXPECT_EQ(cp437Utf8(static_cast<std::uint8_t>(byte)), row.glyph) << byte;
  }
}

TEST(Cp437, TypedCharactersMapBackToTheUpperHalfAndAsciiOnly) {
  for (int byte = 32; byte < 256; ++byte) {
    const int back = byte == 127 ? -1 : byte;  // 127's glyph is the display's only
    EXPECT_EQ(cp437FromUnicode(table()[byte].codePoint), back) << byte;
  }
  for (int byte = 1; byte < 32; ++byte)
    EXPECT_EQ(cp437FromUnicode(table()[byte].codePoint), -1) << byte;
  EXPECT_EQ(cp437FromUnicode(0x20AC), -1);  // the euro sign is not in the page
}

}  // namespace
}  // namespace vastor
