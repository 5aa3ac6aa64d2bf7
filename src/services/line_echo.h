// The echo of the edited line on the screen model: the line is shown from
// where the prompt ended, rewritten from the first changed position to its
// end, and the cursor put back at the edit position. It keeps the screen row
// of each row of the wrapped line, so that the cursor finds its way back
// after the screen scrolled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "services/text_ops.h"
#include "services/text_screen.h"

namespace vastor {

class LineEcho {
 public:
  // The line starts at the screen's cursor.
  explicit LineEcho(TextScreen& screen);

  // Rewrites the line from `first` to its end, with blanks over what a longer
  // earlier line left, then puts the cursor at `position`.
  void showFrom(const Text& line, std::size_t first, std::size_t position);
  void placeCursor(const Text& line, std::size_t position);

 private:
  // A place on the screen: a row of the wrapped line and a column in it.
  struct Spot {
    std::size_t lineRow;
    int column;
  };

  Spot spotOf(std::size_t at) const;
  std::pair<int, int> cursorSpot(const Text& line, std::size_t at) const;
  void putAt(std::size_t at, std::uint8_t code);
  void noteScroll();

  TextScreen& screen_;
  int startColumn_;
  std::vector<int> rows_;  // screen row of each row of the wrapped line
  std::size_t shownLength_ = 0;
};

}  // namespace vastor
