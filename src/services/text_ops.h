// Texts and the operations the run uses on them. A text is a byte string of
// 0 to 32,767 bytes, any byte value, no terminator and no character set; a
// blank is byte 32 only and upper case changes only a to z.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "services/failures.h"

namespace vastor {

using Text = std::string;

constexpr std::size_t maxTextLength = 32767;

// The text after the program's name: the arguments joined with single
// blanks, leading blanks dropped, cut at the first CR or NUL, a to z upper-cased.
Text commandTail(const std::vector<std::string>& arguments);
// The same before its upper case: the list's name as the operator typed it.
Text typedCommandTail(const std::vector<std::string>& arguments);

// -1, 0 or 1 as a is less than, equal to or greater than b (unsigned bytes).
int compareText(std::string_view a, std::string_view b);
// 1-based position of pattern in subject, 0 when absent.
int findText(std::string_view subject, std::string_view pattern);
Text trimLeft(std::string_view s);
Text trimRight(std::string_view s);
Text leftPart(std::string_view s, int count, CallSite where = CallSite::current());
Text rightPart(std::string_view s, int count, CallSite where = CallSite::current());
// Upper case changes a to z only, in the run's texts and in DOS names alike.
constexpr char upperByte(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }
Text upperCase(std::string_view s);
// Whether the upper-case form of s is `upper`, without forming it.
bool upperCaseEquals(std::string_view s, std::string_view upper);
int firstCode(std::string_view s, CallSite where = CallSite::current());
Text joinText(std::string_view a, std::string_view b, CallSite where = CallSite::current());

// Whether s holds a byte below `limit` (1 to 128): the console's quick test
// for text without control characters, eight bytes at a time. Every piece
// of console text passes it, so it is here to be inlined.
inline bool holdsByteBelow(std::string_view s, unsigned char limit) {
  // A byte b of a word is below the limit when b - limit borrows while b's
  // own top bit is clear; with limit at most 128 that test is exact for
  // whether such a byte exists.
  constexpr std::uint64_t ones = 0x0101010101010101;
  constexpr std::uint64_t tops = 0x8080808080808080;
  const std::uint64_t limits = ones * limit;
  const auto below = [&](std::size_t at) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + at, 8);
    return ((word - limits) & ~word & tops) != 0;
  };
  if (s.size() < 8) {
    return std::any_of(s.begin(), s.end(),
                       [limit](char c) { return static_cast<unsigned char>(c) < limit; });
  }
  for (std::size_t at = 0; at + 8 < s.size(); at += 8)
    if (below(at)) return true;
  return below(s.size() - 8);  // the last eight, overlapping the word before
}

}  // namespace vastor
