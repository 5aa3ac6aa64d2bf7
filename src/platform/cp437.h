// Code page 437, the PC's character set: the glyph the display shows for
// every byte (byte 0 shows as a blank), and the way back from a typed
// character to its byte.
#pragma once

#include <cstdint>
#include <string>

namespace vastor {

// The Unicode code point of the glyph the PC display shows for `byte`.
char32_t cp437Glyph(std::uint8_t byte);
// The same glyph encoded as UTF-8.
std::string cp437Utf8(std::uint8_t byte);
// The byte 128 to 255 whose glyph is `codePoint`, or -1 when code page 437
// has no such character. ASCII maps to itself; the glyphs of the control
// bytes 1 to 31 and 127 are display glyphs only and do not map back.
int cp437FromUnicode(char32_t codePoint);

}  // namespace vastor
