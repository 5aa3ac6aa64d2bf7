// The program's own first arguments, read before the command tail: --help
// (the help request /? as GNU tools spell it), --version, and --batch (a run
// with nobody at the keyboard, such as one from cron). Everything else, and
// whatever follows --batch, is the command tail's as usual.
#pragma once

#include <string>
#include <vector>

namespace vastor {

struct ProgramArguments {
  bool help = false;
  bool version = false;
  bool batch = false;
  std::vector<std::string> tailWords;  // the words the command tail is made of
};

ProgramArguments readProgramArguments(const std::vector<std::string>& arguments);

}  // namespace vastor
