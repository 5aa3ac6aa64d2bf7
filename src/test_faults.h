// Faults that only a test build has (VASTOR_TEST_FAULTS), set off through the
// environment variable VASTOR_TEST_FAULT so that the end-to-end tests can see
// what a crash or an exhausted memory leaves of the terminal:
//   console-memory   building the console runs out of memory
//   KIND@MS          the first clock read MS milliseconds or more after the
//                    start dies: KIND is terminate, abort, SIGSEGV, SIGBUS,
//                    SIGFPE or SIGILL
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace vastor::testFaults {

// Throws std::bad_alloc when the fault is console-memory.
void whileTheConsoleIsBuilt();

// The system clock, with the timed fault in its reads: the console and the
// keyboard read it all through the run.
class FaultingClock final : public Clock {
 public:
  explicit FaultingClock(Clock& clock);
  std::int64_t nowMicroseconds() override;
  void sleepMilliseconds(int milliseconds) override { clock_.sleepMilliseconds(milliseconds); }

 private:
  Clock& clock_;
  std::string kind_;
  std::int64_t dueAt_ = -1;  // -1: no timed fault
};

}  // namespace vastor::testFaults
