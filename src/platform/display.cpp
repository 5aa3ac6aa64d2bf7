// The frame's own text writing, shared by every display.
#include "platform/display.h"

#include <algorithm>
#include <cstddef>

namespace vastor {

void ScreenFrame::writeText(std::string_view bytes) {
  for (const char c : bytes) {
    const auto code = static_cast<std::uint8_t>(c);
    if (code == '\r') {
      cursorColumn = 1;
      continue;
    }
    if (code == '\n') {
      newLine();
      continue;
    }
    // The wrap waits for the next cell to fill: a character in column W leaves the cursor at W +
    // 1, so CR LF after a full row moves down one row, not two.
    if (cursorColumn > width) newLine();
    const auto index = static_cast<std::size_t>((cursorRow - 1) * width + cursorColumn - 1);
    codes[index] = code;
    known[index] = 1;
    ++cursorColumn;
  }
}

void ScreenFrame::newLine() {
  const int bottom = height - 1;
  if (cursorRow == height || cursorRow == bottom) {
    // With height 25, rows 2 to 24 move up to 1 to 23, row 24 is blanked and label row 25 keeps
    // its cells.
    const auto rowLength = static_cast<std::ptrdiff_t>(width);
    const auto viewportEnd = static_cast<std::ptrdiff_t>(bottom) * rowLength;
    std::copy(codes.begin() + rowLength, codes.begin() + viewportEnd, codes.begin());
    std::copy(known.begin() + rowLength, known.begin() + viewportEnd, known.begin());
    std::fill(codes.begin() + viewportEnd - rowLength, codes.begin() + viewportEnd, 32);
    // The blanks count as written, so isKnown holds across the new row.
    std::fill(known.begin() + viewportEnd - rowLength, known.begin() + viewportEnd, 1);
    ++scrolled;
    cursorRow = bottom;
  } else {
    ++cursorRow;
  }
  cursorColumn = 1;
}

}  // namespace vastor
