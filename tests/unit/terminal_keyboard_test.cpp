// The keyboard on a real pseudo-terminal: raw mode as set and given back,
// the poll's rate limit (a clock read per few dozen polls, a look per
// millisecond at most), the lone Esc, type-ahead kept through the cursor
// query, and SIGINT standing for Ctrl+Break.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/process.h"
#include "platform/terminal.h"
#include "platform/terminal_keyboard.h"
#include "support/fake_clock.h"
#include "support/pseudo_terminal.h"

namespace vastor {
namespace {

using Kind = KeyEvent::Kind;

class KeyboardOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.open());
    master_ = pty_.master;
    terminal_ = pty_.terminal;
    ASSERT_EQ(::tcgetattr(terminal_, &original_), 0);
    ASSERT_TRUE(modes_.holdKeyboard(terminal_));
    keyboard_ = std::make_unique<TerminalKeyboard>(terminal_, clock_, 127, true);
  }
  void TearDown() override {
    keyboard_.reset();
    modes_.restore();
  }
  // Types on the terminal and waits until the bytes can be read there.
  void type(std::string_view bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
    pollfd watch{terminal_, POLLIN, 0};
    ASSERT_EQ(::poll(&watch, 1, 2000), 1);
  }
  // A poll as the console makes it: pollIsIdle first, pollKey when that
  // cannot answer. With `idleFirst` false, pollKey alone.
  bool poll(KeyEvent& key, bool idleFirst) {
    if (idleFirst && keyboard_->pollIsIdle()) return false;
    return keyboard_->pollKey(key);
  }
  int pollsUntilKey(KeyEvent& key, int limit, bool idleFirst = false) {
    for (int polls = 1; polls <= limit; ++polls)
      if (poll(key, idleFirst)) return polls;
    return 0;
  }

  testing::PseudoTerminal pty_;  // first in, last out: closed after the modes are back
  int master_ = -1;
  int terminal_ = -1;
  termios original_{};
  testing::FakeClock clock_;
  TerminalModes modes_;
  std::unique_ptr<TerminalKeyboard> keyboard_;
};

TEST_F(KeyboardOnPty, RawModeIsSetAndGivenBack) {
  termios now{};
  ASSERT_EQ(::tcgetattr(terminal_, &now), 0);
  EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(now.c_iflag & (IXON | ICRNL), 0u);
  // What a reader that waits expects (a pager on the same terminal): the
  // keyboard's own reads never wait all the same.
  EXPECT_EQ(now.c_cc[VMIN], 1);
  EXPECT_EQ(now.c_cc[VTIME], 0);

  modes_.restore();
  ASSERT_EQ(::tcgetattr(terminal_, &now), 0);
  EXPECT_EQ(now.c_lflag, original_.c_lflag);
  EXPECT_EQ(now.c_iflag, original_.c_iflag);

  modes_.reapply();
  ASSERT_EQ(::tcgetattr(terminal_, &now), 0);
  EXPECT_EQ(now.c_lflag & (ICANON | ECHO), 0u);
}

TEST_F(KeyboardOnPty, ReadsNeverWaitWhateverTheModes) {
  KeyEvent key;
  EXPECT_FALSE(keyboard_->takeKey(key));  // would hang with a read that waits
  type("y");
  ASSERT_TRUE(keyboard_->takeKey(key));
  EXPECT_EQ(key, (KeyEvent{Kind::character, 'y'}));
}

// A pager started after the run sets modes of its own and gives back, as it
// quits, the run's: the run's end then gives back the modes it found. While
// the pager's own modes stand, they are the pager's to give back.
TEST_F(KeyboardOnPty, ModesAnotherProgramSetMeanwhileAreLeftToIt) {
  termios pagers{};
  ASSERT_EQ(::tcgetattr(terminal_, &pagers), 0);
  pagers.c_lflag |= ISIG;
  pagers.c_iflag |= ICRNL;
  ASSERT_EQ(::tcsetattr(terminal_, TCSANOW, &pagers), 0);
  modes_.restore();
  termios now{};
  ASSERT_EQ(::tcgetattr(terminal_, &now), 0);
  EXPECT_EQ(now.c_lflag, pagers.c_lflag);
  EXPECT_EQ(now.c_iflag, pagers.c_iflag);

  modes_.reapply();
  modes_.restore();
  ASSERT_EQ(::tcgetattr(terminal_, &now), 0);
  EXPECT_EQ(now.c_lflag, original_.c_lflag);
  EXPECT_EQ(now.c_iflag, original_.c_iflag);
}

TEST_F(KeyboardOnPty, HoldingTheSameTerminalTwiceKeepsTheFirstSavedModes) {
  const int again = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
  ASSERT_GE(again, 0);
  EXPECT_TRUE(modes_.holdDisplay(again));  // covered by the keyboard's modes
  modes_.restore();
  termios now{};
  ASSERT_EQ(::tcgetattr(terminal_, &now), 0);
  EXPECT_EQ(now.c_lflag, original_.c_lflag);
  ::close(again);
}

TEST_F(KeyboardOnPty, KeysArriveAsTypedWithoutTranslation) {
  type("\r\x03\x1b[A");
  std::string got;
  KeyEvent key;
  while (keyboard_->takeKey(key))
    got += (key.kind == Kind::extended ? "x" : "c") + std::to_string(key.code) + " ";
  EXPECT_EQ(got, "c13 c3 x72 ");
}

// Both ways of polling find each key at the same poll and read the clock
// as often: an idle poll stands for exactly the polls that would have
// answered from the count alone.
TEST_F(KeyboardOnPty, PollReadsTheClockOncePerFewDozenPolls) {
  for (const bool idleFirst : {false, true}) {
    SCOPED_TRACE(idleFirst ? "pollIsIdle, then pollKey" : "pollKey alone");
    keyboard_ = std::make_unique<TerminalKeyboard>(terminal_, clock_, 127, true);
    const int readsBefore = clock_.reads();
    clock_.advance(KeyQueue::lookIntervalMicroseconds);
    KeyEvent key;
    type("y");
    EXPECT_EQ(pollsUntilKey(key, 1, idleFirst), 1);  // the very first poll looks
    EXPECT_EQ(key, (KeyEvent{Kind::character, 'y'}));
    EXPECT_EQ(clock_.reads() - readsBefore, 1);

    type("n");
    // Within the same millisecond nothing is looked at, however often polled.
    EXPECT_EQ(pollsUntilKey(key, 10 * KeyQueue::pollsPerClockRead, idleFirst), 0);
    EXPECT_EQ(clock_.reads() - readsBefore, 1 + 10);
    clock_.advance(KeyQueue::lookIntervalMicroseconds);
    EXPECT_EQ(pollsUntilKey(key, 10 * KeyQueue::pollsPerClockRead, idleFirst),
              KeyQueue::pollsPerClockRead);
    EXPECT_EQ(key, (KeyEvent{Kind::character, 'n'}));
    EXPECT_EQ(clock_.reads() - readsBefore, 1 + 10 + 1);
  }
}

// A key waiting in the queue is never answered "idle", even in the middle
// of the polls that answer from the count.
TEST_F(KeyboardOnPty, QueuedKeysNeedNoLook) {
  KeyEvent key;
  EXPECT_EQ(pollsUntilKey(key, 3, true), 0);  // the count is now mid-way
  type("abc");
  ASSERT_TRUE(keyboard_->takeKey(key));
  const int reads = clock_.reads();
  EXPECT_FALSE(keyboard_->pollIsIdle());
  EXPECT_TRUE(keyboard_->pollKey(key));
  EXPECT_TRUE(poll(key, true));
  EXPECT_EQ(key, (KeyEvent{Kind::character, 'c'}));
  EXPECT_EQ(clock_.reads(), reads);
  EXPECT_TRUE(keyboard_->pollIsIdle());
}

TEST_F(KeyboardOnPty, LoneEscIsTheEscKeyAfterItsTime) {
  type("\x1b");
  KeyEvent key;
  EXPECT_FALSE(keyboard_->takeKey(key));
  clock_.advance(49'000);
  EXPECT_FALSE(keyboard_->takeKey(key));
  clock_.advance(1'000);
  ASSERT_TRUE(keyboard_->takeKey(key));
  EXPECT_EQ(key, (KeyEvent{Kind::character, 27}));
}

TEST_F(KeyboardOnPty, DiscardThrowsAwayTypeAhead) {
  type("abc\x1b[");
  keyboard_->discardWaiting();
  KeyEvent key;
  EXPECT_FALSE(keyboard_->takeKey(key));
  type("d");
  ASSERT_TRUE(keyboard_->takeKey(key));
  EXPECT_EQ(key, (KeyEvent{Kind::character, 'd'}));
}

TEST_F(KeyboardOnPty, CursorReportKeepsTypeAhead) {
  SystemClock realClock;
  TerminalKeyboard keyboard(terminal_, realClock, 127, true);
  type("x\x1b[5;7Ry");
  int row = 0;
  int column = 0;
  ASSERT_TRUE(keyboard.readCursorReport(200, row, column));
  EXPECT_EQ(row, 5);
  EXPECT_EQ(column, 7);
  KeyEvent key;
  ASSERT_TRUE(keyboard.takeKey(key));
  EXPECT_EQ(key, (KeyEvent{Kind::character, 'x'}));
  ASSERT_TRUE(keyboard.takeKey(key));
  EXPECT_EQ(key, (KeyEvent{Kind::character, 'y'}));
}

// At the end a late answer is read a byte at a time: what follows it stays
// on the terminal for the next reader. An answer the keyboard took during
// the run needs no wait at all.
TEST_F(KeyboardOnPty, LateCursorReportIsTakenAndWhatFollowsItLeft) {
  SystemClock realClock;
  {
    PendingCursorReport late(terminal_, realClock);
    type("\x1b[5;7Rxy");
    late.settle();
    EXPECT_FALSE(late.due());
  }
  pollfd watch{terminal_, POLLIN, 0};
  ASSERT_EQ(::poll(&watch, 1, 1000), 1);
  char left[16];
  EXPECT_EQ(::read(terminal_, left, sizeof left), 2);
  EXPECT_EQ(std::string(left, 2), "xy");

  TerminalKeyboard keyboard(terminal_, realClock, 127, true);
  auto taken = std::make_shared<PendingCursorReport>(terminal_, realClock);
  keyboard.watchForLateReport(taken);
  int row = 0;
  int column = 0;
  EXPECT_FALSE(keyboard.readCursorReport(0, row, column));
  type("\x1b[5;7R");
  KeyEvent key;
  EXPECT_FALSE(keyboard.takeKey(key));  // the answer is no key
  EXPECT_FALSE(taken->due());
}

TEST_F(KeyboardOnPty, NoCursorReportAfterItsTime) {
  SystemClock realClock;
  TerminalKeyboard keyboard(terminal_, realClock, 127, true);
  type("q");
  int row = 0;
  int column = 0;
  EXPECT_FALSE(keyboard.readCursorReport(20, row, column));
  KeyEvent key;
  ASSERT_TRUE(keyboard.takeKey(key));
  EXPECT_EQ(key, (KeyEvent{Kind::character, 'q'}));
}

TEST_F(KeyboardOnPty, InterruptSignalIsTheBreakKeyWhileRaw) {
  ProcessSignals::install();
  struct sigaction current {};
  ::sigaction(SIGINT, nullptr, &current);
  if (current.sa_handler == SIG_IGN) GTEST_SKIP() << "SIGINT is ignored in this process";
  std::raise(SIGINT);  // raw mode is on: this is Ctrl+Break, not an end
  EXPECT_EQ(ProcessSignals::endingSignal(), 0);
  KeyEvent key;
  ASSERT_TRUE(keyboard_->takeKey(key));
  EXPECT_EQ(key.kind, Kind::breakKey);
  EXPECT_FALSE(keyboard_->takeKey(key));
}

// A pager on the same terminal sets the modes for itself: with VMIN 1 a read
// of a shared description would wait for the next key for good.
TEST_F(KeyboardOnPty, ReadsNeverWaitWhateverModesAnotherProgramSets) {
  termios pager{};
  ASSERT_EQ(::tcgetattr(terminal_, &pager), 0);
  pager.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  pager.c_cc[VMIN] = 1;
  pager.c_cc[VTIME] = 0;
  ASSERT_EQ(::tcsetattr(terminal_, TCSANOW, &pager), 0);
  KeyEvent key;
  EXPECT_FALSE(keyboard_->takeKey(key));
  type("y");
  ASSERT_TRUE(keyboard_->takeKey(key));
  EXPECT_EQ(key, (KeyEvent{Kind::character, 'y'}));
  EXPECT_FALSE(keyboard_->takeKey(key));
}

// A terminal that hung up sends no key ever again: the wait ends at once and
// the gone keyboard stands for the break key.
TEST_F(KeyboardOnPty, HungUpTerminalStandsForTheBreakKey) {
  ::close(master_);
  master_ = -1;
  keyboard_->waitForInput(2000);
  KeyEvent key;
  ASSERT_TRUE(keyboard_->takeKey(key));
  EXPECT_EQ(key.kind, Kind::breakKey);
}

}  // namespace
}  // namespace vastor
