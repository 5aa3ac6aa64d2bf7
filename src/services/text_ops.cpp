// Texts are plain byte strings: blanks are byte 32 only, case is a to z only,
// and nothing here looks at a character set.
#include "services/text_ops.h"

#include <algorithm>

namespace vastor {
namespace {

constexpr char blank = ' ';

}  // namespace

Text commandTail(const std::vector<std::string>& arguments) {
  return upperCase(typedCommandTail(arguments));
}

Text typedCommandTail(const std::vector<std::string>& arguments) {
  Text joined;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) joined += blank;
    joined += arguments[i];
  }
  const std::size_t start = std::min(joined.find_first_not_of(blank), joined.size());
  const std::size_t cut = joined.find_first_of(std::string_view("\r\0", 2), start);
  Text tail = joined.substr(start, cut == Text::npos ? Text::npos : cut - start);
  // Linux hands over far longer command lines than DOS did; the tail is a
  // text like any other and keeps to a text's length.
  if (tail.size() > maxTextLength) tail.resize(maxTextLength);
  return tail;
}

int compareText(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int findText(std::string_view subject, std::string_view pattern) {
  if (subject.empty()) return 0;
  if (pattern.empty()) return 1;
  // The texts searched are short (a candidate's name): a plain loop beats
  // the library's search, which calls out for every try.
  for (std::size_t at = 0; at + pattern.size() <= subject.size(); ++at) {
    std::size_t same = 0;
    while (same < pattern.size() && subject[at + same] == pattern[same]) ++same;
    if (same == pattern.size()) return static_cast<int>(at + 1);
  }
  return 0;
}

Text trimLeft(std::string_view s) {
  const std::size_t start = s.find_first_not_of(blank);
  return start == std::string_view::npos ? Text() : Text(s.substr(start));
}

Text trimRight(std::string_view s) {
  const std::size_t last = s.find_last_not_of(blank);
  return last == std::string_view::npos ? Text() : Text(s.substr(0, last + 1));
}

Text leftPart(std::string_view s, int count, CallSite where) {
  if (count < 0) raiseFailure(illegalFunctionCall, where);
  return Text(s.substr(0, static_cast<std::size_t>(count)));
}

Text rightPart(std::string_view s, int count, CallSite where) {
  if (count < 0) raiseFailure(illegalFunctionCall, where);
  const std::size_t n = std::min(s.size(), static_cast<std::size_t>(count));
  return Text(s.substr(s.size() - n));
}

Text upperCase(std::string_view s) {
  Text result(s);
  for (char& c : result) c = upperByte(c);
  return result;
}

bool upperCaseEquals(std::string_view s, std::string_view upper) {
  if (s.size() != upper.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (upperByte(s[i]) != upper[i]) return false;
  }
  return true;
}

int firstCode(std::string_view s, CallSite where) {
  if (s.empty()) raiseFailure(illegalFunctionCall, where);
  return static_cast<unsigned char>(s.front());
}

Text joinText(std::string_view a, std::string_view b, CallSite where) {
  if (a.size() + b.size() > maxTextLength) raiseFailure(illegalFunctionCall, where);
  Text result;
  result.reserve(a.size() + b.size());
  result.append(a);
  result.append(b);
  return result;
}

}  // namespace vastor
