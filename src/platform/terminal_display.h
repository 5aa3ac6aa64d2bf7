// The screen model shown on an xterm-like terminal. Each frame sends only
// the cells that differ from what the terminal shows, in one write, with the
// cursor hidden; cells the run never wrote are left as the terminal has them.
// No line of a run ever enters the terminal's scrollback: a scroll of the
// viewport deletes lines at row 2 inside the scroll region of rows 1 to H-1
// (which moves the shell's earlier lines as on the PC) and draws row 1
// again; nothing is ever scrolled off a region's first row. A window with
// fewer rows than the model shows the rows around the cursor and follows it.
//
// Sequences sent:
//   CSI 1 ; b r      scroll region          CSI r        region reset
//   CSI r ; c H      cursor position        ESC 7, ESC 8 cursor save, restore
//   CSI n M          lines deleted          CSI 1 K      row blanked up to the cursor
//   CSI 0 m          attribute 7: the terminal's default colours, also the reset
//   CSI ? 25 l / h   cursor hidden / shown  CSI n SP q   cursor shape 4, 2, 0
//   BEL              bell
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/blocking_io.h"
#include "platform/display.h"

namespace vastor {

class PendingCursorReport;
class TerminalModes;

class TerminalDisplay final : public Display {
 public:
  // `modes` (may be null) is given back at finish() and suspend(); with
  // `ownsDescriptor` the descriptor is closed with the display.
  TerminalDisplay(int descriptor, bool utf8, std::shared_ptr<TerminalModes> modes,
                  bool ownsDescriptor = false);
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;
  ~TerminalDisplay() override;

  void present(const ScreenFrame& frame) override;
  void showCursor(int row, int column, bool insertMode) override;
  void hideCursor() override;
  void placeCursor(int row, int column) override;
  void writeThrough(std::string_view bytes) override;
  void redraw() override;
  void suspend() override;
  void resume() override;
  void finish(bool blankLabelRow) override;
  // The answer to a cursor query still due is waited for at finish(), while
  // the terminal's modes are still the run's (no echo).
  void settleAtTheEnd(std::shared_ptr<PendingCursorReport> report);

  // The bytes that bring the terminal from what it shows to `frame`; the
  // display then takes the frame as shown.
  std::string renderFrame(const ScreenFrame& frame);

 private:
  void measureWindow();
  bool fits(int row, int column) const;
  bool windowHoldsModel() const;
  int viewTopFor(int cursorRow) const;
  bool regionUsable() const;
  void setRegion(std::string& out);
  void setAttributes(std::string& out);
  void eraseRows(int first, int last, std::string& out);
  int cursorColumnFor(int column) const;
  void adoptSize(int width, int height);
  void scrollShown(int rows, std::string& out);
  void moveTo(int row, int column, std::string& out);
  std::string_view glyph(std::uint8_t code) const;
  std::string resetSequence() const;
  void send(std::string_view bytes);

  int descriptor_;
  bool ownsDescriptor_;
  std::shared_ptr<TerminalModes> modes_;
  std::shared_ptr<PendingCursorReport> pendingReport_;
  EndingWriter writer_;
  std::vector<std::string> glyphs_;
  int width_ = 0;
  int height_ = 0;
  int windowRows_ = 0;  // 0: the window's size is not known
  int windowColumns_ = 0;
  std::vector<std::uint8_t> shownCodes_;
  std::vector<std::uint8_t> shownKnown_;
  int viewTop_ = 0;        // the window's row 1 shows the model's row viewTop_ + 1
  bool viewLost_ = false;  // the window must be blanked before it is drawn again
  bool regionSet_ = false;
  bool attributesSet_ = false;
  bool terminalCursorVisible_ = true;  // as the terminal had it at start
  bool editorCursor_ = false;
  bool editorInsert_ = false;
  bool cursorShapeSet_ = false;        // a shape of the editor's was sent
  int cursorRow_ = 0;                  // 0: the terminal's cursor place is not known
  int cursorColumn_ = 0;
  // The last frame, its cursor where the model's stands; the ending's text
  // is written into it.
  ScreenFrame frame_;
  bool touched_ = false;
  bool finished_ = false;
};

}  // namespace vastor
