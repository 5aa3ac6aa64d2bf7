// Finding the console: the display is standard output's console, or the
// process's console (CONOUT$) while standard input is one; the keyboard is
// standard input when it is a console. W and H are the window's size when
// standard output is the display, else 80 by 25, as on Linux.
#include "platform/win32_console.h"

#include <algorithm>
#include <utility>

#include "platform/console_keys.h"
#include "platform/cp437.h"
#include "platform/process.h"
#include "platform/win32_process.h"

namespace vastor {

namespace {

constexpr int maxWindowSide = 255;
// The PC's cursor shapes: an underline of two scan lines in overwrite
// mode, the lower half of the cell in insert mode (percent of the cell).
constexpr DWORD underlineSize = 15;
constexpr DWORD lowerHalfSize = 50;

constexpr DWORD keyboardOff = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                              ENABLE_MOUSE_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT;

int windowRows(const SMALL_RECT& window) { return window.Bottom - window.Top + 1; }
int windowColumns(const SMALL_RECT& window) { return window.Right - window.Left + 1; }

WCHAR glyphOf(std::uint8_t code) {
  return code == 0 ? L' ' : static_cast<WCHAR>(cp437Glyph(code));
}

}  // namespace

// ---- the modes ----

TerminalModes::~TerminalModes() { restore(); }

bool TerminalModes::holdKeyboard(HANDLE input) {
  DWORD found = 0;
  if (!::GetConsoleMode(input, &found)) return false;
  input_ = input;
  inputFound_ = found;
  inputWanted_ = (found & ~keyboardOff) | ENABLE_WINDOW_INPUT;
  applied_ = true;
  keepForLastResort();
  if (!::SetConsoleMode(input, inputWanted_)) return false;
  ProcessSignals::setKeyboardRaw(true);
  DWORD now = 0;
  return ::GetConsoleMode(input, &now) && (now & keyboardOff) == 0;
}

void TerminalModes::holdDisplay(HANDLE output) {
  if (!::GetConsoleCursorInfo(output, &cursorFound_)) cursorFound_ = CONSOLE_CURSOR_INFO{25, TRUE};
  output_ = output;
  applied_ = true;
  keepForLastResort();
}

void TerminalModes::keepForLastResort() const {
  win32::keepConsole(input_, inputFound_, output_, cursorFound_);
}

void TerminalModes::restore() {
  if (!applied_) return;
  applied_ = false;
  win32::consoleGivenBack();
  if (input_ != INVALID_HANDLE_VALUE) {
    ::SetConsoleMode(input_, inputFound_);
    ProcessSignals::setKeyboardRaw(false);
  }
  if (output_ != INVALID_HANDLE_VALUE) ::SetConsoleCursorInfo(output_, &cursorFound_);
}

void TerminalModes::reapply() {
  if (applied_) return;
  applied_ = true;
  keepForLastResort();
  if (input_ != INVALID_HANDLE_VALUE) {
    ::SetConsoleMode(input_, inputWanted_);
    ProcessSignals::setKeyboardRaw(true);
  }
}

// ---- the display ----

ConsoleDisplay::ConsoleDisplay(HANDLE output, bool ownsHandle,
                               const CONSOLE_SCREEN_BUFFER_INFO& found,
                               std::shared_ptr<TerminalModes> modes)
    : output_(output),
      ownsHandle_(ownsHandle),
      modes_(std::move(modes)),
      attribute_(found.wAttributes),
      origin_{found.srWindow.Left, found.srWindow.Top},
      buffer_(found.dwSize),
      window_(found.srWindow),
      cursorSize_(underlineSize) {
  CONSOLE_CURSOR_INFO cursor{};
  if (::GetConsoleCursorInfo(output_, &cursor)) cursorSize_ = cursor.dwSize;
}

ConsoleDisplay::~ConsoleDisplay() {
  finish(false);
  if (ownsHandle_) ::CloseHandle(output_);
}

COORD ConsoleDisplay::cell(int row, int column) const {
  const int x = origin_.X + std::clamp(column, 1, std::max(width_, 1)) - 1;
  const int y = origin_.Y + row - 1;
  return COORD{static_cast<SHORT>(std::min(x, buffer_.X - 1)),
               static_cast<SHORT>(std::min(y, buffer_.Y - 1))};
}

void ConsoleDisplay::adoptSize(int width, int height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  shownCodes_.assign(static_cast<std::size_t>(width * height), 0);
  shownKnown_.assign(static_cast<std::size_t>(width * height), 0);
}

// The buffer or the window changed (the operator resized it): every cell
// is drawn again at the same place, as far as the buffer reaches.
void ConsoleDisplay::measureBuffer() {
  CONSOLE_SCREEN_BUFFER_INFO now{};
  if (!::GetConsoleScreenBufferInfo(output_, &now)) return;
  if (now.dwSize.X != buffer_.X || now.dwSize.Y != buffer_.Y) redraw();
  buffer_ = now.dwSize;
  window_ = now.srWindow;
}

void ConsoleDisplay::setCursorVisible(bool visible, DWORD size) {
  const CONSOLE_CURSOR_INFO cursor{size, visible ? TRUE : FALSE};
  ::SetConsoleCursorInfo(output_, &cursor);
}

// The rows of the viewport move up within themselves; what leaves row 1 is
// gone and the rows that come in are blanks, as the PC's scroll service has
// it. Rows outside the viewport (row H, the shell's lines beside the model)
// are not touched.
void ConsoleDisplay::scrollShown(int rows) {
  const int bottom = height_ - 1;
  if (rows <= 0 || bottom < 1) return;
  const SMALL_RECT area{origin_.X, origin_.Y, static_cast<SHORT>(origin_.X + width_ - 1),
                        static_cast<SHORT>(origin_.Y + bottom - 1)};
  const int moved = std::min(rows, bottom);
  const COORD to{origin_.X, static_cast<SHORT>(origin_.Y - moved)};
  CHAR_INFO blank{};
  blank.Char.UnicodeChar = L' ';
  blank.Attributes = attribute_;
  ::ScrollConsoleScreenBufferW(output_, &area, &area, to, &blank);
  const auto w = static_cast<std::size_t>(width_);
  for (int row = 1; row <= bottom; ++row) {
    const auto at = static_cast<std::size_t>(row - 1) * w;
    if (row + moved <= bottom) {
      const auto from = at + static_cast<std::size_t>(moved) * w;
      std::copy_n(shownCodes_.begin() + static_cast<std::ptrdiff_t>(from), w,
                  shownCodes_.begin() + static_cast<std::ptrdiff_t>(at));
      std::copy_n(shownKnown_.begin() + static_cast<std::ptrdiff_t>(from), w,
                  shownKnown_.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
      std::fill_n(shownCodes_.begin() + static_cast<std::ptrdiff_t>(at), w, ' ');
      std::fill_n(shownKnown_.begin() + static_cast<std::ptrdiff_t>(at), w, 1);
    }
  }
}

void ConsoleDisplay::writeCells(int row, int firstColumn, const std::vector<CHAR_INFO>& cells) {
  const COORD start = cell(row, firstColumn);
  const COORD size{static_cast<SHORT>(cells.size()), 1};
  SMALL_RECT area{start.X, start.Y, static_cast<SHORT>(start.X + cells.size() - 1), start.Y};
  ::WriteConsoleOutputW(output_, cells.data(), size, COORD{0, 0}, &area);
}

// The cells of a row that differ from what the console shows, in spans: a
// span runs over known cells only, so the shell's text between the run's
// cells stays.
void ConsoleDisplay::drawRow(const ScreenFrame& frame, int row) {
  if (origin_.Y + row - 1 >= buffer_.Y) return;
  const int columns = std::min(width_, buffer_.X - origin_.X);
  std::vector<CHAR_INFO> span;
  int spanStart = 0;
  int lastChanged = 0;
  auto flush = [&] {
    if (lastChanged >= spanStart && spanStart > 0) {
      span.resize(static_cast<std::size_t>(lastChanged - spanStart + 1));
      writeCells(row, spanStart, span);
    }
    span.clear();
    spanStart = 0;
  };
  for (int column = 1; column <= columns; ++column) {
    const auto at = static_cast<std::size_t>((row - 1) * width_ + column - 1);
    if (!frame.isKnown(row, column)) {
      flush();
      continue;
    }
    const std::uint8_t code = frame.code(row, column);
    const bool changed = shownKnown_[at] == 0 || shownCodes_[at] != code;
    shownCodes_[at] = code;
    shownKnown_[at] = 1;
    if (!changed && spanStart == 0) continue;
    if (spanStart == 0) spanStart = column;
    CHAR_INFO info{};
    info.Char.UnicodeChar = glyphOf(code);
    info.Attributes = attribute_;
    span.push_back(info);
    if (changed) lastChanged = column;
  }
  flush();
}

void ConsoleDisplay::present(const ScreenFrame& frame) {
  if (finished_) return;
  if (&frame != &frame_) frame_ = frame;
  adoptSize(frame.width, frame.height);
  measureBuffer();
  if (!touched_) {
    touched_ = true;
    setCursorVisible(false, cursorSize_);
  }
  scrollShown(frame.scrolled);
  for (int row = 1; row <= height_; ++row) drawRow(frame, row);
  if (frame.bells > 0) {
    DWORD written = 0;
    ::WriteConsoleW(output_, L"\a", 1, &written, nullptr);
  }
  // A window smaller than the model follows the cursor: the console moves
  // its window to show where the cursor is put.
  if (windowRows(window_) < height_ || windowColumns(window_) < width_)
    ::SetConsoleCursorPosition(output_, cell(frame.cursorRow, frame.cursorColumn));
}

void ConsoleDisplay::showCursor(int row, int column, bool insertMode) {
  if (finished_) return;
  ::SetConsoleCursorPosition(output_, cell(row, column));
  setCursorVisible(true, insertMode ? lowerHalfSize : underlineSize);
}

void ConsoleDisplay::hideCursor() {
  if (finished_) return;
  setCursorVisible(false, cursorSize_);
}

void ConsoleDisplay::placeCursor(int row, int column) {
  if (finished_) return;
  frame_.cursorRow = row;
  frame_.cursorColumn = column;
  ::SetConsoleCursorPosition(output_, cell(row, column));
}

// The text goes into the last frame and is drawn as a frame is, so that its
// line ends scroll the viewport as the model's do.
void ConsoleDisplay::writeThrough(std::string_view bytes) {
  if (finished_ || bytes.empty()) return;
  if (width_ == 0) {
    // Nothing drawn yet: the console's own cursor is the place.
    DWORD written = 0;
    ::WriteFile(output_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    touched_ = true;
    return;
  }
  frame_.scrolled = 0;
  frame_.bells = 0;
  frame_.writeText(bytes);
  present(frame_);
  frame_.scrolled = 0;
  ::SetConsoleCursorPosition(output_, cell(frame_.cursorRow, frame_.cursorColumn));
}

void ConsoleDisplay::redraw() { std::fill(shownKnown_.begin(), shownKnown_.end(), 0); }

void ConsoleDisplay::suspend() {
  if (modes_) modes_->restore();
}

void ConsoleDisplay::resume() {
  if (modes_) modes_->reapply();
  touched_ = false;
}

void ConsoleDisplay::finish(bool blankLabelRow) {
  if (finished_) return;
  // The shell's prompt starts a line of its own.
  if (touched_ && width_ > 0 && frame_.cursorColumn != 1) writeThrough("\r\n");
  finished_ = true;
  if (blankLabelRow && width_ > 0 && origin_.Y + height_ - 1 < buffer_.Y) {
    CHAR_INFO blank{};
    blank.Char.UnicodeChar = L' ';
    blank.Attributes = attribute_;
    const int columns = std::min(width_, buffer_.X - origin_.X);
    writeCells(height_, 1, std::vector<CHAR_INFO>(static_cast<std::size_t>(columns), blank));
  }
  // The cursor as found: its shape and visibility (the modes hold them).
  if (modes_) {
    modes_->restore();
  } else {
    setCursorVisible(true, cursorSize_);
  }
}

// ---- the keyboard ----

ConsoleKeyboard::ConsoleKeyboard(HANDLE input, Clock& clock, std::shared_ptr<TerminalModes> modes)
    : Keyboard(queue_), input_(input), clock_(clock), queue_(clock), modes_(std::move(modes)) {}

void ConsoleKeyboard::suspend() {
  if (modes_) modes_->restore();
}

void ConsoleKeyboard::resume() {
  if (modes_) modes_->reapply();
}

bool ConsoleKeyboard::pollKey(KeyEvent& key) {
  return queue_.poll(key, [this](std::int64_t now) { look(now); });
}

bool ConsoleKeyboard::takeKey(KeyEvent& key) {
  return queue_.take(key, [this](std::int64_t now) { look(now); }, gone_);
}

void ConsoleKeyboard::waitForInput(int timeoutMilliseconds) {
  if (!queue_.empty() || gone_) return;
  const HANDLE watched[] = {input_, win32::wakeEvent(), win32::endingEvent()};
  ::WaitForMultipleObjects(3, watched, FALSE, static_cast<DWORD>(std::max(timeoutMilliseconds, 0)));
}

void ConsoleKeyboard::discardWaiting() {
  look(clock_.nowMicroseconds());
  queue_.clear();
}

void ConsoleKeyboard::look(std::int64_t now) {
  queue_.lookedAt(now);
  // A wait that returns at once: Wine's console on a terminal reads the
  // terminal's keys into the queue only when the handle is waited on; on
  // Windows it costs next to nothing.
  ::WaitForSingleObject(input_, 0);
  for (;;) {
    DWORD waiting = 0;
    if (!::GetNumberOfConsoleInputEvents(input_, &waiting)) {
      gone_ = true;
      break;
    }
    if (waiting == 0) break;
    INPUT_RECORD records[64];
    DWORD got = 0;
    if (!::ReadConsoleInputW(input_, records, std::min<DWORD>(waiting, 64), &got)) {
      gone_ = true;
      break;
    }
    for (DWORD i = 0; i < got; ++i) {
      const INPUT_RECORD& record = records[i];
      if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
        win32::noteResize();
        continue;
      }
      if (record.EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& pressed = record.Event.KeyEvent;
      const ConsoleKey key{pressed.bKeyDown != FALSE, pressed.wVirtualKeyCode,
                           static_cast<char16_t>(pressed.uChar.UnicodeChar),
                           pressed.dwControlKeyState};
      KeyEvent event;
      if (!pcKeyFor(key, event)) continue;
      for (WORD repeat = std::max<WORD>(pressed.wRepeatCount, 1); repeat > 0; --repeat)
        queue_.push(event);
    }
  }
  if (ProcessSignals::takeBreak()) queue_.push(KeyEvent{KeyEvent::Kind::breakKey, 0});
}

// ---- finding the console ----

TerminalParts openTerminal(Clock& clock, bool keyboardWanted) {
  TerminalParts parts;
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  parts.inputIsConsole = ::GetConsoleMode(input, &mode) != 0;
  parts.outputIsTerminal = ::GetConsoleMode(output, &mode) != 0;
  parts.outputIsConsole = parts.outputIsTerminal;
  auto modes = std::make_shared<TerminalModes>();
  parts.modes = modes;

  if (parts.inputIsConsole && keyboardWanted) {
    if (!modes->holdKeyboard(input)) {
      parts.failed = true;
      modes->restore();
      return parts;
    }
    parts.keyboard = std::make_unique<ConsoleKeyboard>(input, clock, modes);
  }

  HANDLE display = INVALID_HANDLE_VALUE;
  bool owned = false;
  if (parts.outputIsConsole) {
    display = output;
  } else if (parts.inputIsConsole) {
    display = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    owned = display != INVALID_HANDLE_VALUE;
  }
  if (display == INVALID_HANDLE_VALUE) return parts;
  CONSOLE_SCREEN_BUFFER_INFO found{};
  if (!::GetConsoleScreenBufferInfo(display, &found)) {
    if (owned) ::CloseHandle(display);
    return parts;
  }
  if (parts.outputIsConsole) {
    const int rows = windowRows(found.srWindow);
    const int columns = windowColumns(found.srWindow);
    if (rows < 2 || columns < 1) return parts;
    parts.width = std::min(columns, maxWindowSide);
    parts.height = std::min(rows, maxWindowSide);
  }
  // The console tells where its cursor is; no question is asked.
  parts.startRow = std::clamp(found.dwCursorPosition.Y - found.srWindow.Top + 1, 1, parts.height);
  parts.startColumn =
      std::clamp(found.dwCursorPosition.X - found.srWindow.Left + 1, 1, parts.width);
  modes->holdDisplay(display);
  parts.display = std::make_unique<ConsoleDisplay>(display, owned, found, modes);
  return parts;
}

}  // namespace vastor
