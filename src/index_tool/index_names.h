// Which file names an index can hold: DOS 8.3 names, a base of 1 to 8
// characters and an optional extension of 1 to 3 after one full stop, with
// none of the bytes DOS forbids in names. A Linux name in UTF-8 has no
// faithful DOS spelling, so bytes of 128 and above are forbidden too.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vastor::index_tool {

// The 11 bytes an index stores for the name (upper-cased, a to z only; base
// and extension padded with blanks), or nothing when it is not an 8.3 name.
std::optional<std::string> storedNameFor(std::string_view fileName);

}  // namespace vastor::index_tool
