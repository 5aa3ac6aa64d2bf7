// A clock whose time moves only when the test moves it; it counts how often
// it was read, so tests can see that the hot paths leave it alone.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/clock.h"

namespace vastor::testing {

class FakeClock final : public Clock {
 public:
  std::int64_t nowMicroseconds() override {
    ++reads_;
    return now_;
  }
  void sleepMilliseconds(int milliseconds) override {
    sleeps_.push_back(milliseconds);
    now_ += std::int64_t{milliseconds} * 1000;
  }

  void advance(std::int64_t microseconds) { now_ += microseconds; }
  int reads() const { return reads_; }
  const std::vector<int>& sleeps() const { return sleeps_; }

 private:
  std::int64_t now_ = 1'000'000;
  int reads_ = 0;
  std::vector<int> sleeps_;
};

}  // namespace vastor::testing
