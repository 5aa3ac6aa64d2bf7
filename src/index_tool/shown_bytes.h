// Bytes of names and paths as this tool prints them. A name read from an
// index or a directory may hold any byte; none may reach a terminal raw.
#pragma once

#include <string>
#include <string_view>

namespace vastor::index_tool {

// Printable ASCII as it is, a backslash doubled, every other byte as \xNN
// (ESC is \x1b).
std::string shownBytes(std::string_view bytes);

// A JSON string literal in ASCII: each byte is the character of the same
// number, U+0000 to U+00FF, so a script gets the bytes back by encoding the
// string as Latin-1.
std::string jsonString(std::string_view bytes);

}  // namespace vastor::index_tool
