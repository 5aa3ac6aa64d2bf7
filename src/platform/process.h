// The process around the run: the standard descriptors, the signals that end,
// stop or redraw it, and the environment. Signal handlers only set flags; the
// run looks at them where it can act safely.
#pragma once

#include <csignal>
#include <string>

namespace vastor {

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so that no
// file of the run can land on one of them.
void fillClosedStandardDescriptors();

// The value of the environment entry that starts with exactly "NO87=", if any.
bool findNo87(std::string& value);

// Flags set by the signal handlers. There is one set per process, because
// signals are delivered to the process.
class ProcessSignals {
 public:
  // Installs the handlers for SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP,
  // SIGCONT and SIGWINCH, each only where the inherited action is the default,
  // and ignores SIGPIPE.
  static void install();

  // The signal that asks the run to end (SIGTERM, SIGHUP, and SIGINT or
  // SIGQUIT while the keyboard is not raw), or 0.
  static int endingSignal();
  // Takes a pending SIGINT that stands for Ctrl+Break (keyboard raw).
  static bool takeBreak();
  // Takes a pending SIGTSTP, SIGCONT or SIGWINCH.
  static bool takeStop();
  static bool takeContinue();
  static bool takeResize();

  // While the keyboard is raw, SIGINT and SIGQUIT come from outside (kill),
  // never from a key; SIGINT then stands for Ctrl+Break and SIGQUIT is dropped.
  static void setKeyboardRaw(bool raw);

  // Stops the process with SIGTSTP's default action and returns once it has
  // been continued.
  static void stopNow();
};

}  // namespace vastor
