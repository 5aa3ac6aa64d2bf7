#include "services/dos_names.h"

#include <algorithm>
#include <cstring>

namespace vastor {

namespace {

constexpr std::size_t maxFullNameLength = 129;
constexpr std::size_t maxBaseLength = 8;
constexpr std::size_t maxExtensionLength = 3;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isForbiddenNameByte(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code < 32 || std::strchr("\"+,:;<=>[]|", c) != nullptr;
}

std::vector<std::string_view> splitComponents(std::string_view path, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    const bool ends =
        i == path.size() || path[i] == separator || (separator == '\\' && isSeparator(path[i]));
    if (!ends) continue;
    if (i > start) parts.push_back(path.substr(start, i - start));
    start = i + 1;
  }
  return parts;
}

// One typed component in 8.3 form: a ninth base character without a dot
// starts the extension, extension characters after the third are dropped.
std::string eightDotThree(std::string_view raw, CallSite where) {
  if (raw.find_first_not_of('.') == std::string_view::npos || raw.front() == '.') {
    raiseFailure(badFileName, where);  // "...", ".X"
  }
  const std::size_t dot = raw.find('.');
  if (dot == std::string_view::npos) {
    if (raw.size() <= maxBaseLength) return std::string(raw);
    return std::string(raw.substr(0, maxBaseLength)) + "." +
           std::string(raw.substr(maxBaseLength, maxExtensionLength));
  }
  const std::string_view base = raw.substr(0, dot);
  const std::string_view extension = raw.substr(dot + 1);
  // A base of nine or more has begun its extension already: the dot is a second one.
  if (base.size() > maxBaseLength || extension.find('.') != std::string_view::npos) {
    raiseFailure(badFileName, where);
  }
  return std::string(base) + "." + std::string(extension.substr(0, maxExtensionLength));
}

// The length the operator's part of a name gives the full name: a name
// relative to a deep current directory is not refused for that directory's
// length, which the operator did not choose.
std::size_t typedLength(const NormalisedName& name) {
  std::size_t length = 3;  // "C:\"
  bool first = true;
  for (const NameComponent& component : name.components) {
    if (!component.typed) continue;
    length += component.text.size() + (first ? 0 : 1);
    first = false;
  }
  return length;
}

}  // namespace

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return upperByte(x) == upperByte(y);
         });
}
NormalisedName normalise(std::string_view name, const std::string& currentDirectory,
                         CallSite where) {
  const std::string upper = upperCase(name);
  std::string_view rest = upper;
  NormalisedName result;
  if (rest.size() >= 2 && rest[1] == ':') {
    result.drive = rest[0];
    rest.remove_prefix(2);
  }
  if (rest.empty() || !isSeparator(rest.front())) {
    // Only the current drive has a current directory we can tell.
    if (result.drive != 'C' || currentDirectory.empty() || currentDirectory.front() != '/') {
      raiseFailure(deviceUnavailable, where);
    }
    for (std::string_view part : splitComponents(currentDirectory, '/')) {
      result.components.push_back({std::string(part), false});
    }
  }
  for (std::string_view part : splitComponents(rest, '\\')) {
    if (part == ".") continue;
    if (part == "..") {
      if (result.components.empty()) raiseFailure(badFileName, where);
      result.components.pop_back();
      continue;
    }
    result.components.push_back({eightDotThree(part, where), true});
  }
  if (std::any_of(rest.begin(), rest.end(), isForbiddenNameByte) ||
      typedLength(result) > maxFullNameLength) {
    raiseFailure(badFileName, where);
  }
  return result;
}

std::string formatName(const NormalisedName& name) {
  std::string full{name.drive, ':'};
  if (name.components.empty()) full += '\\';
  for (const NameComponent& component : name.components) {
    full += '\\';
    full += component.text;
  }
  return full;
}

bool hasWildcardAtEnd(const NormalisedName& name) {
  if (name.components.empty() || !name.components.back().typed) return false;
  return name.components.back().text.find_first_of("*?") != std::string::npos;
}

std::optional<DeviceWord> deviceWordOf(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') return std::nullopt;
  const std::string word = upperCase(name.substr(0, 4));
  if (word == "KYBD") return DeviceWord::keyboard;
  if (word == "SCRN") return DeviceWord::screen;
  if (word == "CONS") return DeviceWord::console;
  for (const char* other : {"COM1", "COM2", "LPT1", "LPT2", "LPT3", "PIPE"}) {
    if (word == other) return DeviceWord::unavailable;
  }
  return std::nullopt;
}

}  // namespace vastor
