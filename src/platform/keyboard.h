// The PC keyboard as the run sees it: a queue of key events, filled from the
// terminal (raw mode, escape sequences decoded) and taken one at a time.
#pragma once

#include <cstdint>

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

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Takes the next waiting key without waiting. Looking at the terminal is
  // rate-limited: a call may answer from the queue alone.
  virtual bool pollKey(KeyEvent& key) = 0;
  // Looks at the terminal now and takes the next waiting key, if any.
  virtual bool takeKey(KeyEvent& key) = 0;
  // Waits until input may have arrived, a signal came, or the time ran out.
  virtual void waitForInput(int timeoutMilliseconds) = 0;
  // Throws away every key that is waiting, typed-ahead bytes included.
  virtual void discardWaiting() = 0;
  // Gives the terminal its own modes back before the process stops, and
  // takes them again once it continues.
  virtual void suspend() = 0;
  virtual void resume() = 0;
};

}  // namespace vastor
