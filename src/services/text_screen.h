// The console: the PC's text screen of W by H cells as the program's own
// model (the viewport of rows 1 to H-1, row H outside it, the cursor with its
// pending column W+1, the label row), its character output to the screen or
// to a redirected standard output, and the keyboard poll and wait. The model
// is the truth; a terminal display, when there is one, shows it.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/std_streams.h"
#include "services/failures.h"
#include "services/file_channels.h"
#include "services/text_ops.h"

namespace vastor {

class Clock;

class TextScreen {
 public:
  TextScreen(int width, int height, int startRow, int startColumn);

  int width() const { return width_; }
  int height() const { return height_; }
  int top() const { return 1; }
  int bottom() const { return height_ - 1; }
  int cursorRow() const { return row_; }
  int cursorColumn() const { return column_; }  // 1 to W+1
  // Moves the cursor without any check (the line editor's echo).
  void setCursor(int row, int column);

  // One byte on the screen, with the control characters acting.
  void putChar(std::uint8_t code);
  // A run of bytes: as putChar byte by byte, with the printable stretches
  // copied a row piece at a time.
  void putText(std::string_view text);
  void newLine();
  void clearScreen();
  void moveToRow(int row, CallSite where = CallSite::current());
  int currentRow() const;
  void setLabelRow(bool on);
  bool labelRowOn() const { return labelRowOn_; }
  // Takes the scroll that a start on row H owes before the first operation
  // that touches the screen, if it has not been taken yet.
  void applyStartScroll();

  // The cells: code 0 to 255, and whether the run has written the cell at
  // all (cells it has not written are never drawn).
  std::uint8_t cellCode(int row, int column) const;
  bool cellKnown(int row, int column) const;
  // Row contents with unknown cells as blanks, for tests and diagnostics.
  std::string rowText(int row) const;

  // What the display needs to catch up with: rows scrolled, bells rung and
  // whether anything changed since the last call.
  struct Changes {
    int scrolled = 0;
    int bells = 0;
    bool any = false;
  };
  Changes takeChanges();
  void ringBell();

 private:
  void scrollViewport();
  void setCell(int row, int column, std::uint8_t code);

  int width_;
  int height_;
  int row_;
  int column_;
  bool labelRowOn_ = false;
  bool startScrollPending_ = false;
  std::vector<std::uint8_t> codes_;
  std::vector<std::uint8_t> known_;  // 1 once written
  Changes changes_;
};

// What the console is made of; the platform parts may be null.
struct ConsoleParts {
  bool inputIsConsole = false;
  bool outputIsConsole = false;
  Keyboard* keyboard = nullptr;   // the terminal's keys; null without one
  Display* display = nullptr;     // null: the screen lives in memory only
  Clock* clock = nullptr;
  StandardInput* input = nullptr;
  StandardOutput* output = nullptr;
  int width = 80;
  int height = 25;
  int startRow = 1;
  int startColumn = 1;
  // Nobody at the keyboard (a run from cron): no poll finds a key, standard
  // input is never read, and no closing pause waits for a key.
  bool nobodyAtKeyboard = false;
};

class Console final : public CharacterDevices {
 public:
  explicit Console(const ConsoleParts& parts);
  ~Console() override;

  bool inputIsConsole() const { return parts_.inputIsConsole; }
  bool outputIsConsole() const { return parts_.outputIsConsole; }
  bool nobodyAtKeyboard() const { return parts_.nobodyAtKeyboard; }

  // The line writer's view: the width W and the 0-based column C.
  int width() const { return screen_.width(); }
  int column() const;
  // One byte of console text: onto the screen, or to a redirected standard
  // output (13 and 10 each as 13 10, 0 not written).
  void putScreenChar(std::uint8_t code);
  void putScreenText(std::string_view text);
  void clearScreen();
  void moveToRow(int row, CallSite where = CallSite::current());
  int currentRow() const;

  // The keyboard: a poll that never waits (empty, one character, or 0 and a
  // scan code), and a wait for one key event.
  Text pollKey();
  KeyEvent waitKey();
  void emptyKeyQueue();
  // The next byte of a redirected standard input for the line editor
  // (pending console text is flushed first); StandardInput::ended at its end.
  int readInputByte();

  // For the line editor: the model itself, the display's cursor and the bell.
  TextScreen& screen() { return screen_; }
  void showCursor(bool insertMode);
  void hideCursor();
  void beep();
  // Text that goes straight to standard output, past the screen.
  void writeStandardOutput(std::string_view bytes);

  // Presents the model now (changed cells, one write) and flushes console text.
  void present();
  // The end of the run: last presentation, cursor placed, console text
  // flushed. After it nothing is presented again.
  void beginEnding();
  // The closing pause's short sleep (the display is presented first).
  void pauseBriefly();
  // After the ending's texts and pause: label row off, scroll region and
  // attributes reset, cursor shown in its usual shape, modes restored.
  void finishEnding();

  // Acts on the signals that arrived: ends the run for SIGTERM and the like
  // (throws RunEnd), restores and stops for SIGTSTP, redraws after SIGCONT and
  // SIGWINCH. The polls and waits call it; the run's record loop does too.
  void checkSignals();

  // KYBD:, CONS: and SCRN: channels.
  int readDeviceByte() override;
  void writeDeviceByte(std::uint8_t byte) override;

 private:
  void presentIfDue();
  void drawFrame(bool evenUnchanged = false);
  bool usable(const KeyEvent& key) const;

  ConsoleParts parts_;
  TextScreen screen_;
  int outputColumn_ = 1;
  bool ending_ = false;
  // Deferred presentation: the clock is read only every so many polls and
  // characters, and a frame goes out at most about 60 times a second.
  int activity_ = 0;
  std::int64_t lastFrameAt_ = 0;
  bool framed_ = false;
  ScreenFrame frame_;
  bool finished_ = false;
  int pendingScan_ = -1;  // the second byte of an extended key read as a device

  // ---- The line editor's look-ahead ----
 public:
  // Takes the next waiting key event without waiting, as waitKey would
  // deliver it; false when no key is waiting. The line editor gathers keys
  // typed in a row into one batch with it.
  bool takeKeyEvent(KeyEvent& key);
};

}  // namespace vastor
