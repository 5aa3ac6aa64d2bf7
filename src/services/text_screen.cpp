// The text screen model follows the PC's BIOS text screen: a viewport of rows
// 1 to H-1 that scrolls, row H outside it, and a cursor that may stand in the
// pending column W+1.
#include "services/text_screen.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace vastor {

namespace {

constexpr std::uint8_t blank = 32;
constexpr int labelFieldWidth = 8;
constexpr int labelKeys = 10;

}  // namespace

TextScreen::TextScreen(int width, int height, int startRow, int startColumn)
    : width_(std::clamp(width, 1, maxSide)),
      height_(std::clamp(height, 2, maxSide)),
      row_(std::clamp(startRow, 1, height_)),
      column_(std::clamp(startColumn, 1, width_ + 1)) {
  cells_.width = width_;
  cells_.height = height_;
  cells_.codes.assign(static_cast<std::size_t>(width_ * height_), blank);
  cells_.known.assign(static_cast<std::size_t>(width_ * height_), 0);
  // Started on the row outside the viewport: the PC's next line end scrolls
  // the viewport, which happens here just before the screen is first used.
  if (row_ == height_) {
    row_ = height_ - 1;
    startScrollPending_ = true;
  }
}

void TextScreen::setCursor(int row, int column) {
  applyStartScroll();
  row_ = std::clamp(row, 1, height_);
  column_ = std::clamp(column, 1, width_ + 1);
}

void TextScreen::putChar(std::uint8_t code) {
  if (code == 7) {
    ringBell();
    return;
  }
  applyStartScroll();
  switch (code) {
    case 9:
      do {
        putChar(blank);
      } while ((column_ - 1) % tabWidth != 0 && column_ != width_ + 1);
      return;
    case 10:
    case 13:
      newLine();
      return;
    case 11:
      row_ = top();
      column_ = 1;
      return;
    case 12:
      clearScreen();
      return;
    case 28:
      if (column_ < width_) {
        ++column_;
      } else if (row_ != bottom() && row_ != height_) {
        ++row_;
        column_ = 1;
      }
      return;
    case 29:
      if (column_ > 1) {
        --column_;
      } else if (row_ != top() && row_ != height_) {
        --row_;
        column_ = width_;
      }
      return;
    case 30:
      if (row_ != top() && row_ != height_) --row_;
      return;
    case 31:
      if (row_ != bottom() && row_ != height_) ++row_;
      return;
    default:
      break;
  }
  if (column_ == width_ + 1) newLine();
  setCell(row_, column_, code);
  ++column_;
}

void TextScreen::newLine() {
  applyStartScroll();
  if (row_ == height_ || row_ == bottom()) {
    scrollViewport();
    row_ = bottom();
  } else {
    ++row_;
  }
  column_ = 1;
}

void TextScreen::clearScreen() {
  applyStartScroll();
  for (int row = top(); row <= height_; ++row)
    for (int column = 1; column <= width_; ++column) setCell(row, column, blank);
  if (labelRowOn_) setLabelRow(true);
  row_ = top();
  column_ = 1;
}

void TextScreen::moveToRow(int row, CallSite where) {
  if (row < 1 || row > 255) raiseFailure(illegalFunctionCall, where);
  const bool inViewport = row >= top() && row <= bottom();
  const bool onFreeLastRow = row == height_ && !labelRowOn_;
  if (!inViewport && !onFreeLastRow) raiseFailure(illegalFunctionCall, where);
  applyStartScroll();
  row_ = row;
}

int TextScreen::currentRow() const {
  if (column_ <= width_) return row_;
  if (row_ == bottom() || row_ == height_) return bottom();
  return row_ + 1;
}

// Draws row H at once: the key numbers in fields of eight columns when on,
// blanks when off. The cursor stays where it is.
void TextScreen::setLabelRow(bool on) {
  applyStartScroll();
  labelRowOn_ = on;
  for (int column = 1; column <= width_; ++column) setCell(height_, column, blank);
  if (!on) return;
  const int keys = std::min(width_ / labelFieldWidth, labelKeys);
  for (int key = 1; key <= keys; ++key) {
    const std::string number = std::to_string(key);
    const int start = (key - 1) * labelFieldWidth + 1;
    for (std::size_t i = 0; i < number.size(); ++i)
      setCell(height_, start + static_cast<int>(i), static_cast<std::uint8_t>(number[i]));
  }
}

std::uint8_t TextScreen::cellCode(int row, int column) const {
  if (row < 1 || row > height_ || column < 1 || column > width_) return blank;
  return cells_.code(row, column);
}

bool TextScreen::cellKnown(int row, int column) const {
  if (row < 1 || row > height_ || column < 1 || column > width_) return false;
  return cells_.isKnown(row, column);
}

std::string TextScreen::rowText(int row) const {
  std::string text;
  for (int column = 1; column <= width_; ++column)
    text += static_cast<char>(cellKnown(row, column) ? cellCode(row, column) : blank);
  return text;
}

const ScreenFrame& TextScreen::frame(const Changes& changes) {
  cells_.cursorRow = row_;
  cells_.cursorColumn = column_;
  cells_.scrolled = changes.scrolled;
  cells_.bells = changes.bells;
  return cells_;
}

TextScreen::Changes TextScreen::takeChanges() {
  Changes taken = changes_;
  changes_ = Changes{};
  return taken;
}

void TextScreen::ringBell() {
  ++changes_.bells;
  changes_.any = true;
}

void TextScreen::scrollViewport() {
  const auto rowLength = static_cast<std::ptrdiff_t>(width_);
  const auto viewportEnd = static_cast<std::ptrdiff_t>(bottom()) * rowLength;
  std::vector<std::uint8_t>& codes = cells_.codes;
  std::vector<std::uint8_t>& known = cells_.known;
  std::copy(codes.begin() + rowLength, codes.begin() + viewportEnd, codes.begin());
  std::copy(known.begin() + rowLength, known.begin() + viewportEnd, known.begin());
  for (int column = 1; column <= width_; ++column) setCell(bottom(), column, blank);
  ++changes_.scrolled;
  changes_.any = true;
}

void TextScreen::applyStartScroll() {
  if (!startScrollPending_) return;
  startScrollPending_ = false;
  scrollViewport();
}

namespace {

// Bytes that act on the cursor or the screen instead of filling a cell.
bool isActiveControl(unsigned char code) {
  return code == 7 || (code >= 9 && code <= 13) || (code >= 28 && code <= 31);
}

// Where the next byte that acts stands, from `from` on (the text's size when
// none does): eight bytes at a time where none is below 32.
std::size_t nextActiveControl(std::string_view text, std::size_t from) {
  while (from < text.size()) {
    while (from + 8 <= text.size() && !holdsByteBelow(text.substr(from, 8), 32)) from += 8;
    const std::size_t end = std::min(text.size(), from + 8);
    for (; from < end; ++from)
      if (isActiveControl(static_cast<unsigned char>(text[from]))) return from;
  }
  return text.size();
}

}  // namespace

// Text without control characters, nearly all of it, needs no look at each
// byte: the stretches between the bytes that act are copied a row piece at
// a time.
void TextScreen::putText(std::string_view text) {
  std::size_t next = 0;
  while (next < text.size()) {
    const std::size_t control = nextActiveControl(text, next);
    putPrintable(text.substr(next, control - next));
    if (control == text.size()) return;
    putChar(static_cast<unsigned char>(text[control]));
    next = control + 1;
  }
}

// Bytes that each fill a cell, as many at a time as the rest of the row holds.
void TextScreen::putPrintable(std::string_view text) {
  while (!text.empty()) {
    applyStartScroll();
    if (column_ == width_ + 1) newLine();
    const std::size_t room = static_cast<std::size_t>(width_ + 1 - column_);
    const std::size_t stretch = std::min(room, text.size());
    setCells(text.substr(0, stretch));
    column_ += static_cast<int>(stretch);
    text.remove_prefix(stretch);
  }
}

// A row piece from the cursor on. A progress line rewritten in place mostly
// writes what its row already shows: only a piece that changes a cell, or
// writes one not written before, is copied and counts as a change.
void TextScreen::setCells(std::string_view piece) {
  const auto index = static_cast<std::size_t>((row_ - 1) * width_ + column_ - 1);
  std::uint8_t* codes = cells_.codes.data() + index;
  std::uint8_t* known = cells_.known.data() + index;
  if (std::memcmp(codes, piece.data(), piece.size()) == 0 &&
      std::memchr(known, 0, piece.size()) == nullptr)
    return;
  std::memcpy(codes, piece.data(), piece.size());
  std::memset(known, 1, piece.size());
  changes_.any = true;
}

void TextScreen::setCell(int row, int column, std::uint8_t code) {
  const auto index = static_cast<std::size_t>((row - 1) * width_ + column - 1);
  cells_.codes[index] = code;
  cells_.known[index] = 1;
  changes_.any = true;
}

}  // namespace vastor
