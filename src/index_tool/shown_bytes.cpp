/*
 * Spells arbitrary bytes in printable ASCII, one byte at a time, either as plain text or as a JSON
 * literal.
 */
#include "index_tool/shown_bytes.h"

#include <cstdio>

namespace vastor::index_tool {
namespace {

bool printable(unsigned char code) { return code >= 32 && code < 127; }

std::string hexEscape(const char* format, unsigned char code) {
  char text[8];
  std::snprintf(text, sizeof text, format, code);
  return text;
}

}  // namespace

std::string shownBytes(std::string_view bytes) {
  std::string shown;
  for (char byte : bytes) {
    const auto code = static_cast<unsigned char>(byte);
    // Tested before printable, which a backslash also is: with it doubled, a name's own text \x1b
    // stays distinct from an escaped ESC byte.
    if (byte == '\\') {
      shown += "\\\\";
    } else if (printable(code)) {
      shown += byte;
    } else {
      shown += hexEscape("\\x%02x", code);
    }
  }
  return shown;
}

std::string jsonString(std::string_view bytes) {
  std::string literal = "\"";
  for (char byte : bytes) {
    const auto code = static_cast<unsigned char>(byte);
    if (byte == '"' || byte == '\\') {
      literal += '\\';
      literal += byte;
    } else if (printable(code)) {
      literal += byte;
    } else {
      literal += hexEscape("\\u%04x", code);
    }
  }
  return literal + "\"";
}

}  // namespace vastor::index_tool
