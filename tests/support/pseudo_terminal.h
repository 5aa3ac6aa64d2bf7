// A pseudo-terminal for the tests of the terminal parts: the master side
// stands for the terminal emulator, `terminal` is the program's terminal.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace vastor::testing {

class PseudoTerminal {
 public:
  PseudoTerminal() = default;
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  ~PseudoTerminal() {
    if (terminal >= 0) ::close(terminal);
    if (master >= 0) ::close(master);
  }

  // False when the system gives no pseudo-terminal.
  bool open() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return false;
    terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    return terminal >= 0;
  }

  int master = -1;
  int terminal = -1;
};

}  // namespace vastor::testing
