// The process on Windows. The console's control events arrive on a thread
// of their own, which only sets flags and events, as a signal handler would:
// the run looks at them where it can act safely. A close event must not
// return before the run has ended (the system ends the process as soon as
// it does), so it waits; the run's own exit ends the process, with its
// status, before the system's few seconds of grace run out.
#include "platform/process.h"

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>

#include "platform/win32_process.h"

namespace vastor {
namespace {

std::atomic<int> endingSignalSeen{0};
std::atomic<bool> breakSeen{false};
std::atomic<bool> resizeSeen{false};
std::atomic<bool> keyboardRaw{false};
std::atomic<int> toolSignalSeen{0};

HANDLE makeEvent(bool manualReset) { return ::CreateEventW(nullptr, manualReset, FALSE, nullptr); }

void endBy(int signal) {
  int none = 0;
  endingSignalSeen.compare_exchange_strong(none, signal);
  ::SetEvent(win32::endingEvent());
}

BOOL WINAPI onControlEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      // With the keyboard raw, Ctrl+C is a key like any other; an event
      // that still comes (Ctrl+Break, or one sent by another program) is
      // the break key.
      if (keyboardRaw) {
        breakSeen = true;
        ::SetEvent(win32::wakeEvent());
      } else {
        endBy(win32::interruptSignal);
      }
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      endBy(win32::hangUpSignal);
      // The run's exit ends this thread with the process.
      ::Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL WINAPI onToolControlEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      toolSignalSeen = win32::interruptSignal;
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      toolSignalSeen = win32::hangUpSignal;
      ::Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

bool takeFlag(std::atomic<bool>& flag) { return flag.exchange(false); }

// ---- the last resort ----

struct KeptConsole {
  HANDLE input = INVALID_HANDLE_VALUE;
  DWORD inputMode = 0;
  HANDLE output = INVALID_HANDLE_VALUE;
  CONSOLE_CURSOR_INFO cursor{};
};
KeptConsole kept;
std::atomic<bool> consoleHeld{false};
std::terminate_handler terminateBefore = nullptr;

void restoreConsole() {
  if (!consoleHeld.exchange(false)) return;
  if (kept.input != INVALID_HANDLE_VALUE) ::SetConsoleMode(kept.input, kept.inputMode);
  if (kept.output != INVALID_HANDLE_VALUE) ::SetConsoleCursorInfo(kept.output, &kept.cursor);
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS*) {
  restoreConsole();
  return EXCEPTION_CONTINUE_SEARCH;  // the system ends the process as it would have
}

[[noreturn]] void onTerminate() {
  restoreConsole();
  if (terminateBefore != nullptr) terminateBefore();
  std::abort();
}

// A standard handle that is missing is opened on NUL, so that nothing of
// the run can take its place.
void fillStandardHandle(DWORD which, int descriptor) {
  const HANDLE handle = ::GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    const DWORD access = which == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE;
    const HANDLE null = ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (null != INVALID_HANDLE_VALUE) ::SetStdHandle(which, null);
  }
  // Bytes pass as they are: no CR put before LF, no byte 26 taken as the end.
  _setmode(descriptor, _O_BINARY);
}

}  // namespace

namespace win32 {

HANDLE endingEvent() {
  static const HANDLE event = makeEvent(true);
  return event;
}

HANDLE wakeEvent() {
  static const HANDLE event = makeEvent(false);
  return event;
}

void noteResize() { resizeSeen = true; }

void keepConsole(HANDLE input, DWORD inputMode, HANDLE output, const CONSOLE_CURSOR_INFO& cursor) {
  kept.input = input;
  kept.inputMode = inputMode;
  kept.output = output;
  kept.cursor = cursor;
  consoleHeld = true;
}

void consoleGivenBack() { consoleHeld = false; }

}  // namespace win32

void fillClosedStandardDescriptors() {
  fillStandardHandle(STD_INPUT_HANDLE, 0);
  fillStandardHandle(STD_OUTPUT_HANDLE, 1);
  fillStandardHandle(STD_ERROR_HANDLE, 2);
}

bool findNo87(std::string& value) {
  constexpr std::string_view key = "NO87=";
  for (char** entry = _environ; entry && *entry; ++entry) {
    if (std::strncmp(*entry, key.data(), key.size()) == 0) {
      value = *entry + key.size();
      return true;
    }
  }
  return false;
}

void noteToolEndingSignals() { ::SetConsoleCtrlHandler(onToolControlEvent, TRUE); }

int toolEndingSignal() { return toolSignalSeen; }

// No signal ends a process on Windows: the status tells.
int endToolProcess(int status) { return status; }

// A write to a pipe whose reader went away fails with ERROR_NO_DATA; no
// signal ends the process on Windows.
void ignoreBrokenPipes() {}

bool standardErrorIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void ProcessSignals::install() {
  win32::endingEvent();
  win32::wakeEvent();
  ::SetConsoleCtrlHandler(onControlEvent, TRUE);
  ::SetUnhandledExceptionFilter(onUnhandledException);
  const std::terminate_handler before = std::set_terminate(onTerminate);
  if (before != onTerminate) terminateBefore = before;
}

int ProcessSignals::endingSignal() { return endingSignalSeen.load(std::memory_order_relaxed); }
// No process on Windows ends by a signal: the exit status says 128 + n.
int ProcessSignals::endProcess(int status) { return status; }
bool ProcessSignals::takeBreak() { return takeFlag(breakSeen); }
// Windows stops and continues no console program.
bool ProcessSignals::takeStop() { return false; }
bool ProcessSignals::takeContinue() { return false; }
bool ProcessSignals::takeResize() { return takeFlag(resizeSeen); }
void ProcessSignals::setKeyboardRaw(bool raw) { keyboardRaw = raw; }
void ProcessSignals::stopNow() {}

}  // namespace vastor
