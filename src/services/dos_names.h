// The DOS name rules: a name as the operator typed it in its 8.3 form, the
// forbidden bytes, the 129-character measure of the full name, and the device
// words. Nothing here opens anything: the channels use it to name files, and
// anything else that needs a name's DOS form can use it without them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/failures.h"
#include "services/text_ops.h"

namespace vastor {

struct NameComponent {
  std::string text;
  bool typed = true;  // false: a component of the system's current directory, kept as it is
};

struct NormalisedName {
  char drive = 'C';
  std::vector<NameComponent> components;
};

// The name in components, upper-cased (a to z only), relative names joined
// to the system's current directory. Fails with 64 for a bad name and 68 for
// another drive's relative name.
NormalisedName normalise(std::string_view name, const std::string& currentDirectory,
                         CallSite where = CallSite::current());
// "C:\DIR\NAME.EXT" with '\' separators.
std::string formatName(const NormalisedName& name);
// Whether the last typed component holds a * or a ?.
bool hasWildcardAtEnd(const NormalisedName& name);

enum class DeviceWord { keyboard, screen, console, unavailable };

// The device a name's first five characters name ("KYBD:" and the like).
std::optional<DeviceWord> deviceWordOf(std::string_view name);

// DOS names take the texts' upper case (a to z only); the name is kept for
// the channels and the index tool, which spell it so.
inline std::string upperBytes(std::string_view s) { return upperCase(s); }
bool sameIgnoringCase(std::string_view a, std::string_view b);

}  // namespace vastor
