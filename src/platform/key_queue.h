// The PC's keyboard buffer as a keyboard of this system keeps it: keys read
// from the system wait here in order. A poll looks at the system at most
// about once a millisecond and reads the clock only every few dozen polls,
// so the scan's poll for every candidate costs no system call.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/clock.h"

namespace vastor {

// One key as the PC's enhanced keyboard service delivers it.
struct KeyEvent {
  enum class Kind : std::uint8_t { character, extended, breakKey };
  Kind kind = Kind::character;
  // character: the code, 1 to 255; extended: the scan code (Ctrl+2 is
  // extended 3); breakKey: unused.
  std::uint8_t code = 0;

  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

class KeyQueue {
 public:
  static constexpr int pollsPerClockRead = 32;
  static constexpr std::int64_t lookIntervalMicroseconds = 1000;

  explicit KeyQueue(Clock& clock) : clock_(clock) {}

  // A waiting key; when none waits and a look is due, `look(now)` reads the
  // system first.
  template <typename Look>
  bool poll(KeyEvent& key, Look&& look) {
    if (idlePoll()) return false;
    if (keys_.empty()) {
      pollsSinceClock_ = 0;
      const std::int64_t now = clock_.nowMicroseconds();
      if (looked_ && now - lastLook_ < lookIntervalMicroseconds) return false;
      look(now);
      if (keys_.empty()) return false;
    }
    return pop(key);
  }

  // A waiting key after a look now. A source that has gone away (`gone`,
  // as the look leaves it) can send no key: it stands for Ctrl+Break, so
  // that nothing waits for it for ever.
  template <typename Look>
  bool take(KeyEvent& key, Look&& look, const bool& gone) {
    look(clock_.nowMicroseconds());
    if (!keys_.empty()) return pop(key);
    if (!gone) return false;
    key = KeyEvent{KeyEvent::Kind::breakKey, 0};
    return true;
  }

  // A poll that finds no key without reading the clock: none waits, and
  // this is not the poll that reads it. It counts as a poll.
  bool idlePoll() {
    if (!keys_.empty() || pollsSinceClock_ + 1 >= pollsPerClockRead) return false;
    ++pollsSinceClock_;
    return true;
  }

  // Every look tells the queue when it was made.
  void lookedAt(std::int64_t now) {
    lastLook_ = now;
    looked_ = true;
  }
  void push(const KeyEvent& key) { keys_.push_back(key); }
  bool empty() const { return keys_.empty(); }
  void clear() { keys_.clear(); }

 private:
  bool pop(KeyEvent& key) {
    key = keys_.front();
    keys_.pop_front();
    return true;
  }

  Clock& clock_;
  std::deque<KeyEvent> keys_;
  int pollsSinceClock_ = pollsPerClockRead - 1;  // the first poll looks
  std::int64_t lastLook_ = 0;
  bool looked_ = false;
};

}  // namespace vastor
