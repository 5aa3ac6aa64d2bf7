/*
 * Splits a file name at its first full stop, checks both parts against the 8.3 rules, and joins
 * them upper-cased and padded into the stored form.
 */
#include "index_tool/index_names.h"

#include "index_tool/index_layout.h"
#include "services/dos_names.h"

namespace vastor::index_tool {
namespace {

constexpr std::string_view forbidden = "\"*+,./:;<=>?[\\]|";

bool allowedByte(char byte) {
  const auto code = static_cast<unsigned char>(byte);
  return code > 32 && code < 127 && forbidden.find(byte) == std::string_view::npos;
}

bool validPart(std::string_view part, std::size_t longest) {
  if (part.empty() || part.size() > longest) return false;
  for (char byte : part)
    if (!allowedByte(byte)) return false;
  return true;
}

}  // namespace

std::optional<std::string> storedNameFor(std::string_view fileName) {
  // A second full stop lands in the extension, where it is forbidden, so A.B.C is refused.
  const std::size_t dot = fileName.find('.');
  const std::string_view base = fileName.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : fileName.substr(dot + 1);
  if (!validPart(base, 8)) return std::nullopt;
  // A name with no full stop needs no extension, but one ending in a full stop is refused, since
  // its extension is empty.
  if (dot != std::string_view::npos && !validPart(extension, 3)) return std::nullopt;
  std::string stored = upperBytes(base);
  stored.resize(8, ' ');
  stored += upperBytes(extension);
  stored.resize(storedNameSize, ' ');
  return stored;
}

}  // namespace vastor::index_tool
