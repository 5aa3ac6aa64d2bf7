#include "platform/process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

extern char** environ;

namespace vastor {
namespace {

volatile std::sig_atomic_t endingSignalSeen = 0;
volatile std::sig_atomic_t breakSeen = 0;
volatile std::sig_atomic_t stopSeen = 0;
volatile std::sig_atomic_t continueSeen = 0;
volatile std::sig_atomic_t resizeSeen = 0;
volatile std::sig_atomic_t keyboardRaw = 0;

// The first ending signal is the one the run ends by; a second one that
// comes during the ending changes nothing.
void noteEnding(int signal) {
  if (endingSignalSeen == 0) endingSignalSeen = signal;
}

void onSignal(int signal) {
  switch (signal) {
    case SIGINT:
      if (keyboardRaw) {
        breakSeen = 1;
        return;
      }
      noteEnding(signal);
      return;
    case SIGQUIT:
      if (!keyboardRaw) noteEnding(signal);
      return;
    case SIGTSTP: stopSeen = 1; return;
    case SIGCONT: continueSeen = 1; return;
    case SIGWINCH: resizeSeen = 1; return;
    default: noteEnding(signal); return;
  }
}



// ---- the last resort ----

struct KeptModes {
  int descriptor;
  termios found;
};
KeptModes keptModes[LastResort::maxTerminals];
volatile std::sig_atomic_t keptCount = 0;
volatile std::sig_atomic_t keptApplied = 0;
volatile std::sig_atomic_t keptDisplay = -1;
volatile std::sig_atomic_t keptShapeChanged = 0;
volatile std::sig_atomic_t terminalRestored = 0;
std::terminate_handler terminateBefore = nullptr;

// The display's end steps in one write: scroll region reset with the cursor
// kept, attributes reset, the cursor shown, and in its usual shape when the
// run changed it.
constexpr std::string_view displayReset = "\x1b" "7" "\x1b[r" "\x1b" "8" "\x1b[0m" "\x1b[?25h";
constexpr std::string_view displayResetWithShape =
    "\x1b" "7" "\x1b[r" "\x1b" "8" "\x1b[0m" "\x1b[0 q" "\x1b[?25h";

// SA_RESETHAND gives the signal its default action on the way in, so that
// raising it again ends the process; SA_NODEFER lets it through at once.
void onFatalSignal(int signal) {
  LastResort::restoreTerminal();
  raise(signal);
}

// The reason is still told (the handler before prints it), then abort()
// ends the process through SIGABRT.
[[noreturn]] void onTerminate() {
  LastResort::restoreTerminal();
  if (terminateBefore != nullptr) terminateBefore();
  std::abort();
}

// Every signal whose default action ends the process and that a handler can
// take, besides the faults (SIGSEGV and the like), SIGPIPE and SIGXFSZ.
std::vector<int> endingSignals() {
  std::vector<int> signals = {SIGTERM, SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1, SIGUSR2,
                              SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGSYS,  SIGTRAP,
                              SIGSTKFLT, SIGPWR, SIGIO};
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
  return signals;
}

// Installs the handler only where the inherited action is the default, so
// that a program started under nohup or with a signal ignored keeps it that
// way. No SA_RESTART: a blocking call must come back for the program to look.
void catchWhereDefault(int signal, void (*handler)(int), int flags = 0) {
  struct sigaction old {};
  if (sigaction(signal, nullptr, &old) != 0) return;
  if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal, &action, nullptr);
}

// The default action (set back, the signal unblocked, raised), without a
// core file.
void endProcessBySignal(int signal) {
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  ::sigaction(signal, &standard, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
}

bool takeFlag(volatile std::sig_atomic_t& flag) {
  if (!flag) return false;
  flag = 0;
  return true;
}

}  // namespace

void fillClosedStandardDescriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1) continue;
    int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != descriptor) {
      dup2(opened, descriptor);
      close(opened);
    }
  }
}

bool findNo87(std::string& value) {
  constexpr std::string_view key = "NO87=";
  for (char** entry = environ; entry && *entry; ++entry) {
    if (std::strncmp(*entry, key.data(), key.size()) == 0) {
      value = *entry + key.size();
      return true;
    }
  }
  return false;
}

namespace {

volatile std::sig_atomic_t toolSignalSeen = 0;

void noteToolSignal(int signal) {
  if (toolSignalSeen == 0) toolSignalSeen = signal;
}

}  // namespace

void noteToolEndingSignals() {
  for (int signal : endingSignals()) catchWhereDefault(signal, noteToolSignal);
  catchWhereDefault(SIGXFSZ, SIG_IGN);
}

int toolEndingSignal() { return toolSignalSeen; }

int endToolProcess(int status) {
  const int signal = toolSignalSeen;
  if (signal != 0 && status == 128 + signal) endProcessBySignal(signal);
  return status;
}

void ignoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

bool standardErrorIsTerminal() { return ::isatty(2) == 1; }

void ProcessSignals::install() {
  for (int signal : endingSignals()) catchWhereDefault(signal, onSignal);
  for (int signal : {SIGTSTP, SIGCONT, SIGWINCH}) catchWhereDefault(signal, onSignal);
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL})
    catchWhereDefault(signal, onFatalSignal, SA_RESETHAND | SA_NODEFER);
  const std::terminate_handler before = std::set_terminate(onTerminate);
  if (before != onTerminate) terminateBefore = before;
  std::signal(SIGPIPE, SIG_IGN);
  // A write past the file-size limit then fails with EFBIG, which the run
  // reports, instead of killing it with a block half written.
  catchWhereDefault(SIGXFSZ, SIG_IGN);
}

int ProcessSignals::endingSignal() { return endingSignalSeen; }
bool ProcessSignals::takeBreak() { return takeFlag(breakSeen); }
bool ProcessSignals::takeStop() { return takeFlag(stopSeen); }
bool ProcessSignals::takeContinue() { return takeFlag(continueSeen); }
bool ProcessSignals::takeResize() { return takeFlag(resizeSeen); }
void ProcessSignals::setKeyboardRaw(bool raw) { keyboardRaw = raw ? 1 : 0; }

int ProcessSignals::endProcess(int status) {
  const int signal = endingSignalSeen;
  if (signal != 0 && status == 128 + signal) endProcessBySignal(signal);
  return status;
}

void ProcessSignals::stopNow() {
  struct sigaction own {};
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(SIGTSTP, &standard, &own);
  raise(SIGTSTP);
  // Execution resumes here after SIGCONT.
  sigaction(SIGTSTP, &own, nullptr);
  continueSeen = 0;
}

void LastResort::keepModes(int descriptor, const termios& found) {
  for (int slot = 0; slot < keptCount; ++slot) {
    if (keptModes[slot].descriptor != descriptor) continue;
    keptModes[slot].found = found;
    return;
  }
  if (keptCount == maxTerminals) return;
  keptModes[keptCount] = KeptModes{descriptor, found};
  keptCount = keptCount + 1;
}

void LastResort::modesApplied(bool applied) { keptApplied = applied ? 1 : 0; }

void LastResort::keepDisplay(int descriptor) { keptDisplay = descriptor; }

void LastResort::cursorShapeChanged() { keptShapeChanged = 1; }

void LastResort::restoreTerminal() {
  if (terminalRestored) return;
  terminalRestored = 1;
  if (keptDisplay >= 0) {
    // One try: a terminal that takes nothing now gets nothing.
    const std::string_view reset = keptShapeChanged ? displayResetWithShape : displayReset;
    [[maybe_unused]] const ssize_t written = ::write(keptDisplay, reset.data(), reset.size());
  }
  if (keptApplied) {
    for (int slot = keptCount - 1; slot >= 0; --slot)
      ::tcsetattr(keptModes[slot].descriptor, TCSANOW, &keptModes[slot].found);
  }
}

}  // namespace vastor
