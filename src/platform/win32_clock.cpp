// Time on Windows: the steady clock, and sleeps that an ending event cuts
// short.
#include <windows.h>

#include <chrono>

#include "platform/clock.h"
#include "platform/win32_process.h"

namespace vastor {

std::int64_t SystemClock::nowMicroseconds() {
  const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::microseconds>(sinceStart).count();
}

void SystemClock::sleepMilliseconds(int milliseconds) {
  if (milliseconds <= 0) return;
  ::WaitForSingleObject(win32::endingEvent(), static_cast<DWORD>(milliseconds));
}

}  // namespace vastor
