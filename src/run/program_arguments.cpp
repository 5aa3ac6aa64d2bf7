#include "run/program_arguments.h"

namespace vastor {

ProgramArguments readProgramArguments(const std::vector<std::string>& arguments) {
  ProgramArguments read;
  const std::string first = arguments.empty() ? std::string() : arguments.front();
  read.help = first == "--help";
  read.version = first == "--version";
  read.batch = first == "--batch";
  const auto rest = arguments.begin() + (read.batch ? 1 : 0);
  if (!read.help && !read.version) read.tailWords.assign(rest, arguments.end());
  return read;
}

}  // namespace vastor
