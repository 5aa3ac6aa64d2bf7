/*
 * Every call a console makes on the display becomes one text entry in an ordered log, and present
 * also keeps a copy of the whole frame. The queries work from these two lists alone and change
 * nothing. Entries start with the operation, then a space and any details, a form that count
 * depends on.
 */
#include "support/fake_display.h"

namespace vastor::testing {

namespace {

std::string place(int row, int column) {
  return std::to_string(row) + "," + std::to_string(column);
}

}  // namespace

void FakeDisplay::present(const ScreenFrame& frame) {
  frames_.push_back(frame);
  calls_.push_back("present");
}

void FakeDisplay::showCursor(int row, int column, bool insertMode) {
  calls_.push_back("show " + place(row, column) + (insertMode ? " insert" : " overwrite"));
}

void FakeDisplay::hideCursor() { calls_.push_back("hide"); }

void FakeDisplay::placeCursor(int row, int column) {
  calls_.push_back("place " + place(row, column));
}

void FakeDisplay::writeThrough(std::string_view bytes) {
  calls_.push_back("write " + std::string(bytes));
}

void FakeDisplay::redraw() { calls_.push_back("redraw"); }
void FakeDisplay::suspend() { calls_.push_back("suspend"); }
void FakeDisplay::resume() { calls_.push_back("resume"); }

void FakeDisplay::finish(bool blankLabelRow) {
  calls_.push_back(blankLabelRow ? "finish label" : "finish");
}

int FakeDisplay::count(const std::string& name) const {
  int n = 0;
  // An entry without a space makes find answer npos, so substr takes all of it: "hide" counts as
  // "hide", "show 3,7 insert" as "show".
  for (const std::string& call : calls_)
    if (call.substr(0, call.find(' ')) == name) ++n;
  return n;
}

std::string FakeDisplay::shownRow(int row) const {
  // Before the first frame the row is empty text, not a row of dots.
  if (frames_.empty()) return {};
  const ScreenFrame& frame = frames_.back();
  std::string text;
  for (int column = 1; column <= frame.width; ++column)
    text += frame.isKnown(row, column) ? static_cast<char>(frame.code(row, column)) : '.';
  return text;
}

int FakeDisplay::bellsPassed() const {
  int bells = 0;
  for (const ScreenFrame& frame : frames_) bells += frame.bells;
  return bells;
}

}  // namespace vastor::testing
