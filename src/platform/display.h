// The surface the console draws its screen model on: a terminal, or a fake in
// tests. The console hands over a full image of the model now and then; the
// display works out what changed and shows it, rings the bell, shows the
// cursor for the line editor and leaves the terminal clean at the end.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vastor {

// A copy of the screen model as it stands, rows 1 to H, columns 1 to W.
struct ScreenFrame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> codes;  // row-major, (row - 1) * width + column - 1
  std::vector<std::uint8_t> known;  // 1 where the run has written the cell
  int cursorRow = 1;
  int cursorColumn = 1;             // 1 to W + 1
  int scrolled = 0;                 // viewport scrolls since the previous frame
  int bells = 0;                    // bells rung since the previous frame

  std::uint8_t code(int row, int column) const {
    return codes[static_cast<std::size_t>((row - 1) * width + column - 1)];
  }
  bool isKnown(int row, int column) const {
    return known[static_cast<std::size_t>((row - 1) * width + column - 1)] != 0;
  }
  // Text that the ending writes past the model, put into the frame as the
  // screen takes it: CR to column 1, LF down a row, a full row wraps, and a
  // line end on the viewport's last row (H - 1) or the label row scrolls the
  // viewport. Counts the scrolls in `scrolled`.
  void writeText(std::string_view bytes);

 private:
  void newLine();
};

class Display {
 public:
  virtual ~Display() = default;
  // Brings the display up to the frame: scrolls first, then the cells that
  // differ from what it shows, then one bell at most.
  virtual void present(const ScreenFrame& frame) = 0;
  // The line editor's cursor: an underline in overwrite mode, a block in
  // insert mode; hidden again while the run writes.
  virtual void showCursor(int row, int column, bool insertMode) = 0;
  virtual void hideCursor() = 0;
  // Puts the display's cursor where the model's stands, so that text written
  // past the model (the ending's report) appears there.
  virtual void placeCursor(int row, int column) = 0;
  // Text written past the model at that cursor, as the PC's direct console
  // output writes it: CR and LF move the cursor, a line end on the
  // viewport's last row scrolls the viewport, every other byte fills a cell.
  virtual void writeThrough(std::string_view bytes) = 0;
  // Forgets what the display shows: the next frame draws every known cell.
  virtual void redraw() = 0;
  // Gives the terminal back as it was before the process stops, and takes it
  // again once the process continues.
  virtual void suspend() = 0;
  virtual void resume() = 0;
  // The last steps of every run: a line end when the cursor stands past
  // column 1 (the shell's prompt starts a line of its own), the label row
  // blanked when it was on, scroll region and attributes reset with the
  // cursor kept, the cursor shown (in the terminal's own shape when the run
  // changed it), the terminal's modes restored. Idempotent.
  virtual void finish(bool blankLabelRow) = 0;
};

}  // namespace vastor
