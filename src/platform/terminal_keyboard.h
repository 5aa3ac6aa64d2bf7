// The keyboard on a terminal in raw mode: bytes read without waiting,
// decoded into key events and queued as the PC's keyboard buffer queues
// them (platform/key_queue.h says how often a poll looks).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/clock.h"
#include "platform/key_decoder.h"
#include "platform/key_queue.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"

namespace vastor {

class TerminalKeyboard final : public Keyboard {
 public:
  // `descriptor` is already in raw mode with reads that do not wait; `modes`
  // (may be null) holds what it was before.
  TerminalKeyboard(int descriptor, Clock& clock, std::uint8_t eraseByte, bool utf8,
                   std::shared_ptr<TerminalModes> modes = nullptr);
  TerminalKeyboard(const TerminalKeyboard&) = delete;
  TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;
  ~TerminalKeyboard() override;

  bool pollKey(KeyEvent& key) override;
  bool takeKey(KeyEvent& key) override;
  void waitForInput(int timeoutMilliseconds) override;
  void discardWaiting() override;
  void suspend() override;
  void resume() override;

  // Waits up to `timeoutMilliseconds` for the answer to a cursor position
  // query that the caller has just sent; keys typed meanwhile are kept.
  bool readCursorReport(int timeoutMilliseconds, int& row, int& column);
  // The answer that readCursorReport did not see in time, if it comes
  // during the run, is taken as it comes and `report` told so.
  void watchForLateReport(std::shared_ptr<PendingCursorReport> report);

 private:
  void look(std::int64_t now, bool resolveTimeouts = true);
  bool readable();

  int descriptor_;
  // The terminal opened once more, not to wait: its reads never wait,
  // whatever modes another program on the terminal sets meanwhile. -1 when
  // it could not be opened: the keyboard's descriptor is polled before each
  // read instead.
  int ownReader_;
  Clock& clock_;
  KeyDecoder decoder_;
  KeyQueue queue_;
  bool hungUp_ = false;
  std::shared_ptr<TerminalModes> modes_;
  std::shared_ptr<PendingCursorReport> pendingReport_;
};

}  // namespace vastor
