// The Windows console as the run's display and keyboard. The screen model
// is drawn straight into the console's cells (WriteConsoleOutputW), each
// byte as its code page 437 glyph in UTF-16, whatever the console's code
// page; the model's attribute 7 is the attribute the console had at start
// (light grey on black on a console left as it came). The model's row 1 is
// the window's top row at start; cells the run never wrote are left as the
// console has them, and a scroll of the viewport scrolls the console's own
// rows, so the shell's earlier lines move as on the PC. Keys come from the
// console's input events, with no line mode, no echo and Ctrl+C as a key.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/key_queue.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"

namespace vastor {

// The console's input mode and cursor as found, given back at every end
// (and after a crash, through the last resort).
class TerminalModes {
 public:
  TerminalModes() = default;
  TerminalModes(const TerminalModes&) = delete;
  TerminalModes& operator=(const TerminalModes&) = delete;
  ~TerminalModes();

  // No line mode, no echo, Ctrl+C as a key, the window's changes as
  // events. False when the console did not take the mode.
  bool holdKeyboard(HANDLE input);
  // The cursor's shape and visibility, which the display changes.
  void holdDisplay(HANDLE output);

  void restore();
  void reapply();

 private:
  void keepForLastResort() const;

  HANDLE input_ = INVALID_HANDLE_VALUE;
  DWORD inputFound_ = 0;
  DWORD inputWanted_ = 0;
  HANDLE output_ = INVALID_HANDLE_VALUE;
  CONSOLE_CURSOR_INFO cursorFound_{25, TRUE};
  bool applied_ = false;
};

class ConsoleDisplay final : public Display {
 public:
  ConsoleDisplay(HANDLE output, bool ownsHandle, const CONSOLE_SCREEN_BUFFER_INFO& found,
                 std::shared_ptr<TerminalModes> modes);
  ConsoleDisplay(const ConsoleDisplay&) = delete;
  ConsoleDisplay& operator=(const ConsoleDisplay&) = delete;
  ~ConsoleDisplay() override;

  void present(const ScreenFrame& frame) override;
  void showCursor(int row, int column, bool insertMode) override;
  void hideCursor() override;
  void placeCursor(int row, int column) override;
  void writeThrough(std::string_view bytes) override;
  void redraw() override;
  void suspend() override;
  void resume() override;
  void finish(bool blankLabelRow) override;

 private:
  void adoptSize(int width, int height);
  void measureBuffer();
  void scrollShown(int rows);
  void drawRow(const ScreenFrame& frame, int row);
  void writeCells(int row, int firstColumn, const std::vector<CHAR_INFO>& cells);
  COORD cell(int row, int column) const;
  void setCursorVisible(bool visible, DWORD size);

  HANDLE output_;
  bool ownsHandle_;
  std::shared_ptr<TerminalModes> modes_;
  WORD attribute_;
  COORD origin_;
  COORD buffer_{0, 0};
  SMALL_RECT window_{0, 0, 0, 0};
  DWORD cursorSize_;
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> shownCodes_;
  std::vector<std::uint8_t> shownKnown_;
  ScreenFrame frame_;  // the last frame presented, where text written through goes
  bool touched_ = false;
  bool finished_ = false;
};

class ConsoleKeyboard final : public Keyboard {
 public:
  ConsoleKeyboard(HANDLE input, Clock& clock, std::shared_ptr<TerminalModes> modes);

  bool pollKey(KeyEvent& key) override;
  bool takeKey(KeyEvent& key) override;
  void waitForInput(int timeoutMilliseconds) override;
  void discardWaiting() override;
  void suspend() override;
  void resume() override;

 private:
  void look(std::int64_t now);

  HANDLE input_;
  Clock& clock_;
  KeyQueue queue_;
  bool gone_ = false;
  std::shared_ptr<TerminalModes> modes_;
};

}  // namespace vastor
