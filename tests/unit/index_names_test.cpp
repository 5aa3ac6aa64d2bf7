/*
 * Checks storedNameFor from both sides: names that fit 8.3 come back as the eleven bytes of a
 * record, and others give no value.
 */
#include "index_tool/index_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vastor::index_tool {
namespace {

TEST(IndexNames, EightThreeNamesAreStoredUpperCasedAndPadded) {
  struct Case {
    std::string name;
    std::string stored;
  };
  // The name is padded to eight and the extension to three, without the dot: _x.z becomes "_X",
  // six spaces, "Z" and two spaces.
  const std::vector<Case> cases = {
      {"pkz110.exe", "PKZ110  EXE"}, {"README", "README     "}, {"A", "A          "},
      {"a-1.zip", "A-1     ZIP"},    {"12345678.123", "12345678123"},
      {"_x.z", "_X      Z  "},       {"{a}~!#$.%&'", "{A}~!#$ %&'"},
      {"^@`.()-", "^@`     ()-"},
  };
  for (const Case& c : cases) {
    const auto stored = storedNameFor(c.name);
    ASSERT_TRUE(stored.has_value()) << c.name;
    EXPECT_EQ(*stored, c.stored) << c.name;
  }
}

TEST(IndexNames, EverythingElseIsNoEightThreeName) {
  // The explicit length 3 carries the zero byte into the string; a plain literal would end at "a",
  // a valid name.
  const std::vector<std::string> names = {
      "", ".", "..", ".hidden", "x.", "123456789", "a.abcd", "a.b.c", "long name.txt",
      "naïve.txt", "\xe9t\xe9.zip", std::string("a\0b", 3), "ctrl\x01.zip", "del\x7f.zip",
      "tab\t.txt", "esc\x1b", "a*.zip", "a?.zip", "a+b", "a,b", "a/b", "a:b", "a;b", "a<b",
      "a=b", "a>b", "a[b", "a\\b", "a]b", "a|b", "a\"b", "a.b*", "a.b c"};
  for (const std::string& name : names) EXPECT_FALSE(storedNameFor(name).has_value()) << name;
}

}  // namespace
}  // namespace vastor::index_tool
