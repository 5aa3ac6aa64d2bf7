// Time for the display's frame rate, the keyboard's look rate, the lone Esc
// and the closing pause; a fake clock stands in for it in tests.
#pragma once

#include <cstdint>

namespace vastor {

class Clock {
 public:
  virtual ~Clock() = default;
  // A steady count of microseconds from some fixed start.
  virtual std::int64_t nowMicroseconds() = 0;
  virtual void sleepMilliseconds(int milliseconds) = 0;
};

class SystemClock final : public Clock {
 public:
  std::int64_t nowMicroseconds() override;
  void sleepMilliseconds(int milliseconds) override;
};

}  // namespace vastor
