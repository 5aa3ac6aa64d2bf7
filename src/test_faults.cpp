/*
 * Turns one environment setting into either an exception during console building or a process
 * death inside a clock read, at a due time fixed in the constructor.
 */
#include "test_faults.h"

#include <csignal>
#include <cstdlib>
#include <exception>
#include <new>

namespace vastor::testFaults {

namespace {

std::string faultSetting() {
  const char* value = std::getenv("VASTOR_TEST_FAULT");
  return value != nullptr ? value : "";
}

// A raise that returns falls through to the abort, as does an unmatched kind, so this never
// returns.
[[noreturn]] void dieOf(const std::string& kind) {
  if (kind == "terminate") std::terminate();
  if (kind == "SIGSEGV") std::raise(SIGSEGV);
  if (kind == "SIGBUS") std::raise(SIGBUS);
  if (kind == "SIGFPE") std::raise(SIGFPE);
  if (kind == "SIGILL") std::raise(SIGILL);
  std::abort();
}

}  // namespace

void whileTheConsoleIsBuilt() {
  if (faultSetting() == "console-memory") throw std::bad_alloc();
}

FaultingClock::FaultingClock(Clock& clock) : clock_(clock) {
  const std::string setting = faultSetting();
  const std::size_t at = setting.find('@');
  if (at == std::string::npos) return;
  kind_ = setting.substr(0, at);
  // "SIGBUS@250" gives kind SIGBUS, due 250000 microseconds from now; without digits atoll gives
  // 0, due at once.
  dueAt_ = clock_.nowMicroseconds() + std::atoll(setting.c_str() + at + 1) * 1000;
}

std::int64_t FaultingClock::nowMicroseconds() {
  const std::int64_t now = clock_.nowMicroseconds();
  if (dueAt_ >= 0 && now >= dueAt_) dieOf(kind_);
  return now;
}

}  // namespace vastor::testFaults
