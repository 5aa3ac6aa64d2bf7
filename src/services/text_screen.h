// The PC's text screen of W by H cells as the program's own model: the
// viewport of rows 1 to H-1, row H outside it, the cursor with its pending
// column W+1, the label row. The model is the truth; a terminal display, when
// there is one, shows it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display.h"
#include "services/failures.h"
#include "services/text_ops.h"

namespace vastor {

// The PC's tab stops, every eight columns.
constexpr int tabWidth = 8;

class TextScreen {
 public:
  // The PC's rows and columns are bytes: a larger size is taken as 255, so
  // that no count of cells can overflow.
  static constexpr int maxSide = 255;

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
  // putText for bytes the caller knows none of which acts (none is below
  // 32): each fills a cell, a row piece at a time.
  void putPrintable(std::string_view text);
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
  bool changed() const { return changes_.any; }
  // The model as the display takes it: the cells as they are kept, with the
  // cursor and the changes taken filled in. Nothing is copied.
  const ScreenFrame& frame(const Changes& changes);
  void ringBell();

 private:
  void scrollViewport();
  void setCell(int row, int column, std::uint8_t code);
  void setCells(std::string_view piece);

  int width_;
  int height_;
  int row_;
  int column_;
  bool labelRowOn_ = false;
  bool startScrollPending_ = false;
  // The cells, in the form the display diffs: codes, and known (1 once
  // written).
  ScreenFrame cells_;
  Changes changes_;
};

}  // namespace vastor
