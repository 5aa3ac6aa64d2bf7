#include "services/line_echo.h"

#include <algorithm>
#include <cstdint>

namespace vastor {

LineEcho::LineEcho(TextScreen& screen)
    : screen_(screen), startColumn_(screen.cursorColumn()), rows_{screen.cursorRow()} {}

void LineEcho::showFrom(const Text& line, std::size_t first, std::size_t position) {
  std::size_t end = std::max(line.size(), shownLength_);
  for (std::size_t at = first; at < end; ++at)
    putAt(at, at < line.size() ? static_cast<std::uint8_t>(line[at]) : std::uint8_t{' '});
  shownLength_ = line.size();
  placeCursor(line, position);
}

void LineEcho::placeCursor(const Text& line, std::size_t position) {
  auto [row, column] = cursorSpot(line, position);
  screen_.setCursor(row, column);
}

LineEcho::Spot LineEcho::spotOf(std::size_t at) const {
  std::size_t linear = static_cast<std::size_t>(startColumn_ - 1) + at;
  std::size_t width = static_cast<std::size_t>(screen_.width());
  return {linear / width, static_cast<int>(linear % width) + 1};
}

// The cursor for an edit position. The end of a line that fills its last
// row is the pending column after that row: the row below may not exist
// yet, and a line end from there moves down once.
std::pair<int, int> LineEcho::cursorSpot(const Text& line, std::size_t at) const {
  Spot spot = spotOf(at);
  if (spot.column == 1 && spot.lineRow > 0 && at == line.size())
    return {rows_[spot.lineRow - 1], screen_.width() + 1};
  return {rows_[spot.lineRow], spot.column};
}

void LineEcho::putAt(std::size_t at, std::uint8_t code) {
  Spot spot = spotOf(at);
  if (spot.lineRow < rows_.size()) {
    screen_.setCursor(rows_[spot.lineRow], spot.column);
    screen_.putChar(code);
    return;
  }
  // A new row of the line: the screen wraps from the pending column of the
  // row before, scrolling the viewport when that row is the last one.
  int before = rows_[spot.lineRow - 1];
  screen_.setCursor(before, screen_.width() + 1);
  screen_.putChar(code);
  if (before == screen_.bottom() || before == screen_.height()) noteScroll();
  rows_.push_back(screen_.cursorRow());
}

// The line's rows inside the viewport moved up with it; row H never moves.
void LineEcho::noteScroll() {
  for (int& row : rows_)
    if (row >= screen_.top() && row <= screen_.bottom()) row = std::max(screen_.top(), row - 1);
}

}  // namespace vastor
