// The program's own options, read before the command tail: --help (the help
// request /? as GNU tools spell it, with the Linux options after it),
// --version, --batch (nobody at the keyboard, as from cron), --quiet (no
// console text; implies --batch) and --summary (a line of counts after a
// complete run), in any order. "--" ends them; the first other argument and
// everything after it are the command tail's words.
#pragma once

#include <string>
#include <vector>

namespace vastor {

struct ProgramArguments {
  bool help = false;
  bool version = false;
  bool batch = false;
  bool quiet = false;
  bool summary = false;
  // An argument that starts with "--" and is none of the options: a usage
  // error, found before anything else is done.
  std::string unknownOption;
  std::vector<std::string> tailWords;  // the words the command tail is made of
};

// --help and --version take effect where they stand: whatever follows them
// is not looked at.
ProgramArguments readProgramArguments(const std::vector<std::string>& arguments);

// The two lines of a usage error, for standard error.
std::string usageError(const std::string& option);

}  // namespace vastor
