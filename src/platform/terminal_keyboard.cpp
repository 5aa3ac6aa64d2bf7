// Reads never wait, so looking is cheap but still a system call; the rate
// limit keeps it off the path of every candidate. The modes say VMIN 0 and
// VTIME 0, but another program on the same terminal (a pager reading keys
// too) may change them at any time, so the reads do not count on them.
#include "platform/terminal_keyboard.h"

#include <utility>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/process.h"

namespace vastor {

TerminalKeyboard::TerminalKeyboard(int descriptor, Clock& clock, std::uint8_t eraseByte,
                                   bool utf8, std::shared_ptr<TerminalModes> modes)
    : Keyboard(queue_),
      descriptor_(descriptor),
      ownReader_(openNonBlockingReader(descriptor)),
      clock_(clock),
      decoder_(eraseByte, utf8),
      queue_(clock),
      modes_(std::move(modes)) {}

TerminalKeyboard::~TerminalKeyboard() {
  if (ownReader_ >= 0) ::close(ownReader_);
}

// The display, when there is one, gives the modes back as well; giving them
// back twice is harmless, and without a display this is what restores them.
void TerminalKeyboard::watchForLateReport(std::shared_ptr<PendingCursorReport> report) {
  pendingReport_ = std::move(report);
}

void TerminalKeyboard::suspend() {
  if (modes_) modes_->restore();
}

void TerminalKeyboard::resume() {
  if (modes_) modes_->reapply();
}

bool TerminalKeyboard::pollKey(KeyEvent& key) {
  return queue_.poll(key, [this](std::int64_t now) { look(now); });
}

bool TerminalKeyboard::takeKey(KeyEvent& key) {
  return queue_.take(key, [this](std::int64_t now) { look(now); }, hungUp_);
}

void TerminalKeyboard::waitForInput(int timeoutMilliseconds) {
  if (!queue_.empty() || hungUp_) return;
  int timeout = timeoutMilliseconds;
  if (decoder_.incomplete()) {
    const std::int64_t left = decoder_.deadline() - clock_.nowMicroseconds();
    timeout = std::clamp(static_cast<int>((left + 999) / 1000), 0, timeout);
  }
  pollfd watch{descriptor_, POLLIN, 0};
  if (::poll(&watch, 1, timeout) > 0 && (watch.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
    hungUp_ = true;
}

void TerminalKeyboard::discardWaiting() {
  look(clock_.nowMicroseconds());
  queue_.clear();
  decoder_.clear();
}

bool TerminalKeyboard::readCursorReport(int timeoutMilliseconds, int& row, int& column) {
  decoder_.expectCursorReport();
  const std::int64_t start = clock_.nowMicroseconds();
  const std::int64_t end = start + std::int64_t{timeoutMilliseconds} * 1000;
  for (std::int64_t now = start; now < end; now = clock_.nowMicroseconds()) {
    // The answer's bytes may come in pieces: they are not timed out here.
    look(now, false);
    if (decoder_.takeCursorReport(row, column)) return true;
    pollfd watch{descriptor_, POLLIN, 0};
    const int left = static_cast<int>((end - now + 999) / 1000);
    if (::poll(&watch, 1, left) < 0 && errno != EINTR) break;
    if (ProcessSignals::endingSignal() != 0) break;  // a run that is to end waits for no answer
  }
  look(clock_.nowMicroseconds(), false);
  return decoder_.takeCursorReport(row, column);
}

void TerminalKeyboard::look(std::int64_t now, bool resolveTimeouts) {
  queue_.lookedAt(now);
  char bytes[256];
  const int reader = ownReader_ >= 0 ? ownReader_ : descriptor_;
  while (readable()) {
    const ssize_t count = ::read(reader, bytes, sizeof bytes);
    // EINTR ends the look: the caller sees to the signal before looking again.
    if (count < 0 && errno == EIO) hungUp_ = true;
    if (count <= 0) break;
    decoder_.feed(std::string_view(bytes, static_cast<std::size_t>(count)), now);
    if (static_cast<std::size_t>(count) < sizeof bytes) break;
  }
  if (pendingReport_ && !decoder_.reportDue()) pendingReport_->answered();
  if (resolveTimeouts) decoder_.expire(now);
  KeyEvent key;
  while (decoder_.next(key)) queue_.push(key);
  if (ProcessSignals::takeBreak()) queue_.push(KeyEvent{KeyEvent::Kind::breakKey, 0});
}

// Without a reader of its own, a read is made only when poll has found
// input; a terminal that hung up says so here as well.
bool TerminalKeyboard::readable() {
  if (ownReader_ >= 0) return true;
  pollfd watch{descriptor_, POLLIN, 0};
  if (::poll(&watch, 1, 0) <= 0) return false;
  if ((watch.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) hungUp_ = true;
  return (watch.revents & POLLIN) != 0;
}

}  // namespace vastor
