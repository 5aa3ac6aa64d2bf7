/*
 * Checks the exact escaped text that raw bytes turn into, as display text and as a quoted JSON
 * string.
 */
#include "index_tool/shown_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace vastor::index_tool {
namespace {

TEST(ShownBytes, NoByteBelowBlankOrAboveTildeIsShownRaw) {
  EXPECT_EQ(shownBytes("PKZ110.EXE"), "PKZ110.EXE");
  // The explicit length 8 keeps the zero byte and those after it.
  EXPECT_EQ(shownBytes(std::string("\x1b[2J\0\x7f\x80\xff", 8)), "\\x1b[2J\\x00\\x7f\\x80\\xff");
  EXPECT_EQ(shownBytes("a\\x1b"), "a\\\\x1b");  // a backslash cannot pass for an escape
}

TEST(JsonString, EachByteIsTheCharacterOfItsNumber) {
  EXPECT_EQ(jsonString("A.ZIP"), "\"A.ZIP\"");
  // A lone 0xe9 is not valid UTF-8, yet its escape is plain ASCII.
  EXPECT_EQ(jsonString(std::string("\"\\\0\x1b\x7f\xe9", 6)),
            "\"\\\"\\\\\\u0000\\u001b\\u007f\\u00e9\"");
}

}  // namespace
}  // namespace vastor::index_tool
