#include "platform/clock.h"

#include <time.h>

#include <cerrno>
#include <chrono>

#include "platform/process.h"

namespace vastor {

std::int64_t SystemClock::nowMicroseconds() {
  const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::microseconds>(sinceStart).count();
}

void SystemClock::sleepMilliseconds(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec remaining{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  // A signal cuts the sleep short; the rest is slept after it, unless the
  // signal ends the run.
  while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR &&
         ProcessSignals::endingSignal() == 0) {
  }
}

}  // namespace vastor
