// The PC keyboard as the run sees it: a queue of key events, filled from the
// terminal (raw mode, escape sequences decoded) and taken one at a time.
#pragma once

#include "platform/key_queue.h"

namespace vastor {

class Keyboard {
 public:
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;
  virtual ~Keyboard() = default;
  // Whether a poll can be answered "no key" without being made: no key
  // waits in the keyboard's queue and its next look at the terminal is not
  // due. It counts as the poll it answers. Nearly every poll of the scan
  // ends here, with no call.
  bool pollIsIdle() { return queue_ != nullptr && queue_->idlePoll(); }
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

 protected:
  Keyboard() = default;
  // A keyboard whose polls answer from this queue (see pollIsIdle).
  explicit Keyboard(KeyQueue& queue) : queue_(&queue) {}

 private:
  KeyQueue* queue_ = nullptr;
};

}  // namespace vastor
