// A keyboard fed by the test: keys queued up front come out in order.
#pragma once

#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string_view>

#include "platform/keyboard.h"

namespace vastor::testing {

class FakeKeyboard final : public Keyboard {
 public:
  void press(KeyEvent key) { keys_.push_back(key); }
  void type(std::string_view characters) {
    for (char c : characters)
      keys_.push_back({KeyEvent::Kind::character, static_cast<std::uint8_t>(c)});
  }
  void pressExtended(std::uint8_t scan) { keys_.push_back({KeyEvent::Kind::extended, scan}); }
  void pressBreak() { keys_.push_back({KeyEvent::Kind::breakKey, 0}); }
  std::size_t waiting() const { return keys_.size(); }

  bool pollKey(KeyEvent& key) override { return takeKey(key); }
  bool takeKey(KeyEvent& key) override {
    if (keys_.empty()) return false;
    key = keys_.front();
    keys_.pop_front();
    return true;
  }
  // A test that waits on an empty fake would hang: that is a fault in the test.
  void waitForInput(int) override {
    if (keys_.empty()) throw std::logic_error("FakeKeyboard: waited with no key queued");
  }
  void discardWaiting() override { keys_.clear(); }
  void suspend() override { ++suspends; }
  void resume() override { ++resumes; }
  int suspends = 0;
  int resumes = 0;

 private:
  std::deque<KeyEvent> keys_;
};

}  // namespace vastor::testing
