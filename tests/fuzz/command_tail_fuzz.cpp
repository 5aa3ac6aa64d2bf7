// Bytes as the program's arguments (split at NUL bytes, as argv holds them)
// through the program's own arguments, the command tail and the DOS name
// rules: the tail's own rules, an 8.3 name or failure 64 or 68, and an open
// of the list by that name that agrees with the name rules.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "run/program_arguments.h"
#include "services/dos_names.h"
#include "support/failure_of.h"
#include "support/run_fixture.h"

namespace vastor {
namespace {

using fuzzing::require;

std::vector<std::string> argumentsOf(std::string_view bytes) {
  std::vector<std::string> arguments;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find('\0', start)) != std::string_view::npos; start = end + 1)
    arguments.emplace_back(bytes.substr(start, end - start));
  arguments.emplace_back(bytes.substr(start));
  return arguments;
}

void checkTail(const Text& tail) {
  require(tail.size() <= maxTextLength, "the tail is a text");
  require(tail.empty() || tail.front() != ' ', "the tail has no leading blank");
  require(tail.find_first_of(std::string_view("\r\0", 2)) == Text::npos,
          "the tail stops at a CR or NUL");
  require(tail.find_first_of("abcdefghijklmnopqrstuvwxyz") == Text::npos, "the tail is upper-case");
}

bool isForbidden(char c) {
  return static_cast<unsigned char>(c) < 32 || std::strchr("\"+,:;<=>[]|", c) != nullptr;
}

// "X:\" and then components of at most eight bytes, a dot and three more.
void checkEightDotThree(const std::string& name) {
  require(name.size() >= 3 && name[1] == ':' && name[2] == '\\', "a name starts X:\\");
  std::size_t start = 3;
  while (start < name.size()) {
    std::size_t end = name.find('\\', start);
    if (end == std::string::npos) end = name.size();
    const std::string_view part = std::string_view(name).substr(start, end - start);
    const std::size_t dot = part.find('.');
    require(!part.empty() && part.front() != '.', "no empty or dot-first component");
    require(dot == std::string_view::npos ? part.size() <= 8
                                          : dot <= 8 && part.size() - dot - 1 <= 3 &&
                                                part.find('.', dot + 1) == std::string_view::npos,
            "a component is 8.3");
    for (char c : part) require(!isForbidden(c), "no forbidden byte in a name");
    start = end + 1;
  }
}

void checkName(const Text& tail) {
  testing::RunFixture fixture;
  fixture.addFile("EXTRA.LST", "A\r\n");
  fixture.files.addDirectory("/BOARD/FILES");
  const int ruled =
      testing::failureOf([&] { checkEightDotThree(formatName(normalise(tail, "/BOARD"))); });
  require(ruled == 0 || ruled == 64 || ruled == 68, "a name fails as a bad name or another drive");
  // A device word is no file name: it opens, or fails by its mode (54) or
  // as an unavailable device (68).
  const bool device = deviceWordOf(tail).has_value();
  const int number = testing::failureOf(
      [&] { fixture.channels.openChannel(tail, listChannel, ChannelMode::input); });
  if (number == 0) {
    require(ruled == 0 || device, "a refused name opens nothing but a device");
    return;
  }
  require(ruled == 0 || number == ruled || (device && (number == 54 || number == 68)),
          "the open refuses as the name rules do");
  for (int known : {52, 53, 54, 64, 68, 75, 76})
    if (number == known) return;
  require(false, "an open fails with a failure of names and files");
}

}  // namespace
}  // namespace vastor

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vastor;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const ProgramArguments arguments = readProgramArguments(argumentsOf(bytes));
  if (arguments.help || arguments.version) return 0;
  const Text tail = commandTail(arguments.tailWords);
  checkTail(tail);
  checkName(tail);
  return 0;
}
