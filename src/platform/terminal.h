// The process's terminal, found and set up once at start: which standard
// streams are the console, the display the screen model is shown on (with
// its size and the cursor's place at start), the keyboard, and the terminal
// modes they change, which every end and every stop gives back.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#ifndef _WIN32
#include <termios.h>
#endif

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/keyboard.h"

namespace vastor {

#ifdef _WIN32
// The console's modes and cursor as found, given back at every end
// (win32_console.h).
class TerminalModes;
#else
// The terminal modes the program changed, kept so that they can be given
// back (before a stop, at the end) and set again (after a continue). A
// descriptor on a terminal already held is not held twice.
class TerminalModes {
 public:
  TerminalModes() = default;
  TerminalModes(const TerminalModes&) = delete;
  TerminalModes& operator=(const TerminalModes&) = delete;
  ~TerminalModes();

  // The keyboard's raw mode: no echo, no line mode, no signals from keys,
  // no flow control, CR as it comes; VMIN 1 and VTIME 0 stay for anyone
  // else who reads the terminal. False when the terminal did not take the
  // modes.
  bool holdKeyboard(int descriptor);
  // The display's terminal when it is not the keyboard's: no echo and no
  // line mode, so that keys typed meanwhile do not spoil the screen.
  bool holdDisplay(int descriptor);

  // Gives back the modes found, unless another program has set modes of its
  // own since; takes the program's again.
  void restore();
  void reapply();

 private:
  struct Held {
    int descriptor;
    termios saved;
    termios wanted;
    termios applied;  // as the terminal took `wanted`
    bool keyboard;
  };
  bool hold(int descriptor, bool keyboard);
  std::vector<Held> held_;
  bool applied_ = false;
};
#endif

// A cursor position query that the terminal did not answer within the
// start's wait (a slow link): its answer would reach the shell as typed
// text. The keyboard tells when it took the answer during the run; the
// display's end waits for it a while longer and takes it off the terminal's
// input, and puts back any key typed meanwhile, for the shell.
class PendingCursorReport {
 public:
  static constexpr int graceMilliseconds = 1000;

  PendingCursorReport(int descriptor, Clock& clock);
  PendingCursorReport(const PendingCursorReport&) = delete;
  PendingCursorReport& operator=(const PendingCursorReport&) = delete;
  ~PendingCursorReport();

  void answered() { due_ = false; }
  bool due() const { return due_; }
  // Waits until the answer comes, up to a grace after the query's own wait
  // ran out, reading the terminal a byte at a time so that nothing after
  // the answer is taken. Not while the run is to end by a signal.
  void settle();

 private:
  int descriptor_;
  int reader_;
  Clock& clock_;
  std::int64_t deadline_;
  bool due_ = true;
};

// A description of the terminal on `descriptor` of its own, whose reads never
// wait (O_NONBLOCK on the shared one would reach the shell and every other
// program holding it); -1 when it cannot be opened.
int openNonBlockingReader(int descriptor);

struct TerminalParts {
  bool inputIsConsole = false;   // isatty(0)
  bool outputIsConsole = false;  // isatty(1), unless TERM is dumb
  bool outputIsTerminal = false; // isatty(1)
  bool utf8 = false;             // the locale shows code page 437's glyphs
  std::unique_ptr<Display> display;    // null when there is none, or TERM is dumb
  std::unique_ptr<Keyboard> keyboard;  // null unless inputIsConsole
  int width = 80, height = 25, startRow = 1, startColumn = 1;
  // The terminal would not take the keyboard's modes: the run cannot start.
  bool failed = false;
  // Shared by the display and the keyboard; restore() gives every mode back.
  std::shared_ptr<TerminalModes> modes;
  // Null when the terminal answered the cursor query in time, or was not asked.
  std::shared_ptr<PendingCursorReport> pendingReport;
};

// Finds the display and the keyboard as the standard descriptors stand, sets
// their modes and asks the terminal where its cursor is (200 ms at most).
// Without a keyboard wanted (nobody is there), standard input is left alone
// and the terminal is never read: the cursor then counts as unknown.
TerminalParts openTerminal(Clock& clock, bool keyboardWanted = true);

}  // namespace vastor
