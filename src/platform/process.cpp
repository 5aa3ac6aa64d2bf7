#include "platform/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

extern char** environ;

namespace vastor {
namespace {

volatile std::sig_atomic_t endingSignalSeen = 0;
volatile std::sig_atomic_t breakSeen = 0;
volatile std::sig_atomic_t stopSeen = 0;
volatile std::sig_atomic_t continueSeen = 0;
volatile std::sig_atomic_t resizeSeen = 0;
volatile std::sig_atomic_t keyboardRaw = 0;

void onSignal(int signal) {
  switch (signal) {
    case SIGINT:
      if (keyboardRaw) {
        breakSeen = 1;
        return;
      }
      endingSignalSeen = signal;
      return;
    case SIGQUIT:
      if (!keyboardRaw) endingSignalSeen = signal;
      return;
    case SIGTSTP: stopSeen = 1; return;
    case SIGCONT: continueSeen = 1; return;
    case SIGWINCH: resizeSeen = 1; return;
    default: endingSignalSeen = signal; return;
  }
}

// Installs the handler only where the inherited action is the default, so
// that a run started under nohup or with a signal ignored keeps it that way.
void installWhereDefault(int signal) {
  struct sigaction old {};
  if (sigaction(signal, nullptr, &old) != 0) return;
  if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) return;
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking read must come back to look
  sigaction(signal, &action, nullptr);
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

void ProcessSignals::install() {
  for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH})
    installWhereDefault(signal);
  std::signal(SIGPIPE, SIG_IGN);
}

int ProcessSignals::endingSignal() { return endingSignalSeen; }
bool ProcessSignals::takeBreak() { return takeFlag(breakSeen); }
bool ProcessSignals::takeStop() { return takeFlag(stopSeen); }
bool ProcessSignals::takeContinue() { return takeFlag(continueSeen); }
bool ProcessSignals::takeResize() { return takeFlag(resizeSeen); }
void ProcessSignals::setKeyboardRaw(bool raw) { keyboardRaw = raw ? 1 : 0; }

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

}  // namespace vastor
