/*
 * Checks the byte-string operations mostly through tables: a test lists inputs beside the expected
 * result, and one loop compares them and streams the inputs into the message so that a failing row
 * can be told. Two tests build their answers instead, one by planting a low byte in a clean text,
 * the other by going the long way through upperCase and compareText. Texts holding a zero byte are
 * written with the s suffix, because a plain literal would end at that byte. Illegal arguments
 * surface as a thrown Failure, which is checked for its code and for the place it names. The tests
 * share no state and may run in any order.
 */
#include "services/text_ops.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/failure_of.h"

namespace vastor {
namespace {

using namespace std::string_literals;
using testing::failureOf;

// The arguments are joined with one blank before the other rules apply. So "" and "list.txt"
// become " list.txt", whose leading blank then goes, and "a" and "\rb" become "a \rb", which is
// cut at the carriage return and keeps the joining blank: "A ".
TEST(CommandTail, JoinsArgumentsAndAppliesTheTailRules) {
  struct Case {
    std::vector<std::string> arguments;
    std::string tail;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{""}, ""},
      {{"   "}, ""},
      {{"/h"}, "/H"},
      {{"/?"}, "/?"},
      {{"  extra.lst"}, "EXTRA.LST"},
      // Leading blanks go, the blanks at the end and inside stay.
      {{"   list.txt  "}, "LIST.TXT  "},
      {{"my", "list.txt"}, "MY LIST.TXT"},
      {{"", "list.txt"}, "LIST.TXT"},
      // A leading tab is no blank.
      {{"\tlist"}, "\tLIST"},
      // Cut at the first carriage return or zero byte.
      {{"ab\rcd"}, "AB"},
      {{"ab"s + '\0' + "cd"}, "AB"},
      {{"a", "\rb"}, "A "},
      // Only a to z change case.
      {{"\x82\xE9z{`@"}, "\x82\xE9Z{`@"},
  };
  for (const Case& c : cases) {
    // Brackets around each argument make empty and blank ones visible in the failure message.
    std::string shown;
    for (const std::string& a : c.arguments) shown += "[" + a + "]";
    EXPECT_EQ(commandTail(c.arguments), c.tail) << shown;
  }
}

TEST(CommandTail, KeepsToTheLengthOfAText) {
  // A tail that is too long is cut without a failure, unlike joinText, which refuses such a
  // result.
  const std::string tail = commandTail({std::string(40000, 'x')});
  EXPECT_EQ(tail, std::string(maxTextLength, 'X'));
}

// The result must be exactly -1, 0 or 1, not just of the right sign. "\xC8" is 200 and sorts above
// "z" (122); compared as signed char it would be -56 and sort below.
TEST(CompareText, OrdersByUnsignedBytesThenLength) {
  struct Case {
    std::string a, b;
    int expected;
  };
  const std::vector<Case> cases = {
      {"", "", 0},
      {"", "/?", -1},
      {"/?", "", 1},
      {"AB", "ABC", -1},
      {"B", "ABC", 1},
      {"ABC", "ABC", 0},
      {"\xC8", "z", 1},
      {"a\x00"s, "a", 1},
      {"abc", "abd", -1},
      {"a", "A", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(compareText(c.a, c.b), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
}

// Positions count from 1, so 0 is free to mean "not found". An empty pattern is found at 1 in a
// text that has characters, but at 0 in an empty one.
TEST(FindText, FindsTheFirstExactOccurrence) {
  struct Case {
    std::string subject, pattern;
    int position;
  };
  const std::vector<Case> cases = {
      {"PKZ110.EXE", "PKZ110.EXE", 1},
      {"XPKZ110.EXE", "PKZ110.EXE", 2},
      {"PKZ.EXE", "pkz", 0},
      {"README.", "", 1},
      {"", "", 0},
      {"", "A", 0},
      {"AB", "ABC", 0},
      {"ABCABC", "CA", 3},
      {"README.TXT", "TXT", 8},
      {"A\0B"s, "\0B"s, 2},
      {"AAB", "AB", 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(findText(c.subject, c.pattern), c.position)
        << '"' << c.subject << "\" / \"" << c.pattern << '"';
}

TEST(HoldsByteBelow, FindsAnyLowByteAtEveryPlaceOfEveryLength) {
  // Against a byte-by-byte look: each length up to three words, a single
  // low byte at each position, and bytes at and around the limits, with
  // high bytes beside them (a word test must not borrow into a false answer).
  for (int limit : {1, 14, 32, 128}) {
    const auto below = [limit](std::string_view text) {
      return holdsByteBelow(text, static_cast<unsigned char>(limit));
    };
    // Lengths 0 to 24 cover every remainder that can be left over after whole eight-byte words.
    for (std::size_t length = 0; length <= 24; ++length) {
      // The limit itself is the smallest byte that must not count as below; 128 and 255 have the
      // top bit set.
      for (int filler : {limit, 128, 255}) {
        std::string text(length, static_cast<char>(filler));
        EXPECT_FALSE(below(text)) << limit << " " << length;
        for (std::size_t at = 0; at < length; ++at) {
          for (int low : {0, limit - 1}) {
            // A fresh copy each time keeps the low byte the only one in the text.
            std::string marked = text;
            marked[at] = static_cast<char>(low);
            EXPECT_TRUE(below(marked)) << limit << " " << length << " at " << at << " byte " << low;
          }
        }
      }
    }
  }
}

// Only the blank, 0x20, is trimmed. A tab, a zero byte or another control byte stops the trimming,
// so "name\t " loses its blank and keeps the tab.
TEST(Trims, RemoveOnlyBlanksAtTheirEnd) {
  struct Case {
    std::string s, left, right;
  };
  const std::vector<Case> cases = {
      {"", "", ""},
      {"    ", "", ""},
      {"  a b  ", "a b  ", "  a b"},
      {"AB      ", "AB      ", "AB"},
      {"AB\0\0\0\0\0\0"s, "AB\0\0\0\0\0\0"s, "AB\0\0\0\0\0\0"s},
      {"\tname", "\tname", "\tname"},
      {"name\t ", "name\t ", "name\t"},
      {" \x01 ", "\x01 ", " \x01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trimLeft(c.s), c.left) << '"' << c.s << '"';
    EXPECT_EQ(trimRight(c.s), c.right) << '"' << c.s << '"';
  }
}

// A count beyond the length gives the whole text and is no failure; a negative count is one, as
// TextFailures checks.
TEST(Parts, TakeTheFirstOrLastCharacters) {
  struct Case {
    std::string s;
    int count;
    std::string left, right;
  };
  const std::vector<Case> cases = {
      {"A", 2, "A", "A"},
      {"A", 1, "A", "A"},
      {"", 0, "", ""},
      {"", 3, "", ""},
      {"ABC", 0, "", ""},
      {"ABC", 2, "AB", "BC"},
      {"ABC", 3, "ABC", "ABC"},
      {"ABC", 32767, "ABC", "ABC"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(leftPart(c.s, c.count), c.left) << c.s << ' ' << c.count;
    EXPECT_EQ(rightPart(c.s, c.count), c.right) << c.s << ' ' << c.count;
  }
}

TEST(UpperCase, ChangesOnlyLowerCaseLetters) {
  EXPECT_EQ(upperCase("pkz110.exe"), "PKZ110.EXE");
  EXPECT_EQ(upperCase(""), "");
  // Holds the direct neighbours of a to z (` and {) and of A to Z (@ and [), where a range test
  // that is off by one would show.
  const std::string others = "\x82\xE1`{@[\t\0 AZ"s;
  EXPECT_EQ(upperCase(others), others);
  EXPECT_EQ(upperCase("az"), "AZ");
}

// Several texts differ only in bit 0x20 at bytes that are no letters, such as ` against @ or \x82
// against \xA2; a comparison that just ignored that bit would take them for equal. The second
// argument is not converted: "a" against "a" is false, since the upper-case form is "A".
TEST(UpperCaseEquals, IsTheComparisonOfTheUpperCaseForm) {
  // Against comparing upperCase's text, for every pair from a small set.
  const std::vector<std::string> texts = {
      "", "a", "A", "pkz110.exe", "PKZ110.EXE", "Pkz110.Exe", "PKZ110.EXE ", "PKZ110.EX",
      "\x82\xE1`{@[", "\x82\xE1@{@[", "\xa2\xC1`{@[", "az\0"s, "AZ\0"s, "AZ\x20"};
  for (const std::string& s : texts)
    for (const std::string& upper : texts)
      EXPECT_EQ(upperCaseEquals(s, upper), compareText(upperCase(s), upper) == 0)
          << '"' << s << "\" / \"" << upper << '"';
}

TEST(FirstCode, GivesTheUnsignedValueOfTheFirstByte) {
  EXPECT_EQ(firstCode("a"), 97);
  EXPECT_EQ(firstCode("\xFFz"), 255);
  EXPECT_EQ(firstCode("\0x"s), 0);
}

TEST(JoinText, JoinsUpToTheLengthOfAText) {
  EXPECT_EQ(joinText("README", "."), "README.");
  EXPECT_EQ(joinText("", ""), "");
  EXPECT_EQ(joinText("a\0"s, "\0b"s), "a\0\0b"s);
  const std::string half(16383, 'x');
  // 16383 + 16384 = 32767 characters is the longest join accepted; TextFailures tries one more.
  EXPECT_EQ(joinText(half, half + "y").size(), maxTextLength);
}

// A negative count fails even on an empty text, where there would be nothing to take. The second
// half counts source lines from __LINE__ to the call, so no line may be put between the two.
TEST(TextFailures, IllegalArgumentsFailWithFiveAtTheCaller) {
  struct Case {
    const char* what;
    std::function<void()> call;
  };
  const std::string half(16384, 'x');
  const std::vector<Case> cases = {
      {"leftPart -1", [] { leftPart("A", -1); }},
      {"rightPart -1", [] { rightPart("A", -1); }},
      {"leftPart of empty -1", [] { leftPart("", -1); }},
      {"firstCode of empty", [] { firstCode(""); }},
      {"join of 32768", [&] { joinText(half, half); }},
      {"join of 32768, empty first", [&] { joinText("", std::string(32768, 'x')); }},
  };
  for (const Case& c : cases) EXPECT_EQ(failureOf(c.call), 5) << c.what;

  // The failure carries the place of the call that failed.
  const unsigned line = __LINE__ + 2;
  try {
    firstCode("");
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.where.line(), line);
  }
}

}  // namespace
}  // namespace vastor
