// A display that keeps what the console sent it: every frame, and a log of
// every call in order ("present", "show 3,7 insert", "hide", "place 3,7",
// "write TEXT", "redraw", "suspend", "resume", "finish", "finish label").
#pragma once

#include <string>
#include <vector>

#include "platform/display.h"

namespace vastor::testing {

class FakeDisplay final : public Display {
 public:
  void present(const ScreenFrame& frame) override;
  void showCursor(int row, int column, bool insertMode) override;
  void hideCursor() override;
  void placeCursor(int row, int column) override;
  void writeThrough(std::string_view bytes) override;
  void redraw() override;
  void suspend() override;
  void resume() override;
  void finish(bool blankLabelRow) override;

  const std::vector<ScreenFrame>& frames() const { return frames_; }
  const std::vector<std::string>& calls() const { return calls_; }
  // How many calls of the log are `name` (the log entry's first word).
  int count(const std::string& name) const;
  // Row `row` of the last frame, unknown cells as '.', so tests see what a
  // display shows and what it leaves alone.
  std::string shownRow(int row) const;
  int bellsPassed() const;

 private:
  std::vector<ScreenFrame> frames_;
  std::vector<std::string> calls_;
};

}  // namespace vastor::testing
