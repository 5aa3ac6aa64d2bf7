// The display keeps a copy of what it has shown (code and whether it is
// known) and sends the difference; after a redraw everything it shows is
// unknown again and every known cell of the model is sent.
#include "platform/terminal_display.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/cp437.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace vastor {

namespace {

constexpr std::string_view hideCursorSequence = "\x1b[?25l";
constexpr std::string_view showCursorSequence = "\x1b[?25h";
// Attribute 7 is the PC's normal text: the terminal's own default colours,
// so that a light background stays light.
constexpr std::string_view runAttributes = "\x1b[0m";
// What a terminal that is writable at all takes without waiting.
constexpr std::size_t terminalChunk = 256;

std::string cursorShapeSequence(bool insertMode) { return insertMode ? "\x1b[2 q" : "\x1b[4 q"; }

std::string asciiGlyph(std::uint8_t code) {
  if (code == 0) return " ";
  if (code >= 32 && code < 127) return std::string(1, static_cast<char>(code));
  return "?";
}

}  // namespace

TerminalDisplay::TerminalDisplay(int descriptor, bool utf8, std::shared_ptr<TerminalModes> modes,
                                 bool ownsDescriptor)
    : descriptor_(descriptor),
      ownsDescriptor_(ownsDescriptor),
      modes_(std::move(modes)),
      writer_(descriptor, terminalChunk) {
  glyphs_.reserve(256);
  for (int code = 0; code < 256; ++code) {
    const auto byte = static_cast<std::uint8_t>(code);
    glyphs_.push_back(utf8 ? cp437Utf8(byte) : asciiGlyph(byte));
  }
  measureWindow();
  LastResort::keepDisplay(descriptor);
}

// The model keeps its size for the whole run; a window that is smaller (the
// controlling terminal, or one made smaller meanwhile) gets only the cells
// that fit, so that nothing wraps or scrolls on its own: the rows of the view
// that holds the cursor, and the columns from the first.
void TerminalDisplay::measureWindow() {
  winsize size{};
  if (::ioctl(descriptor_, TIOCGWINSZ, &size) == 0 && size.ws_row != 0 && size.ws_col != 0) {
    windowRows_ = size.ws_row;
    windowColumns_ = size.ws_col;
  } else {
    windowRows_ = 0;
    windowColumns_ = 0;
  }
}

bool TerminalDisplay::fits(int row, int column) const {
  return row > viewTop_ && (windowRows_ == 0 || row - viewTop_ <= windowRows_) &&
         (windowColumns_ == 0 || column <= windowColumns_);
}

bool TerminalDisplay::windowHoldsModel() const {
  return windowRows_ == 0 || windowRows_ >= height_;
}

// The model's first rows while they hold the cursor, else the rows that end
// with the cursor's: the lines above it (the progress line above the abort
// question, the viewport's bottom) stay in sight.
int TerminalDisplay::viewTopFor(int cursorRow) const {
  if (windowHoldsModel()) return 0;
  return std::clamp(cursorRow - windowRows_, 0, height_ - windowRows_);
}

// The viewport holds two rows below row 1 at least, and the window's rows
// are the model's: a window smaller than the model shows other rows.
bool TerminalDisplay::regionUsable() const {
  return viewTop_ == 0 && windowHoldsModel() && height_ - 1 >= 3;
}

void TerminalDisplay::setRegion(std::string& out) {
  if (regionSet_) return;
  out += "\x1b[1;" + std::to_string(height_ - 1) + "r";
  regionSet_ = true;
  cursorRow_ = 0;  // setting the region homes the cursor
}

void TerminalDisplay::setAttributes(std::string& out) {
  if (attributesSet_) return;
  out += runAttributes;
  attributesSet_ = true;
}

// Blanks the model rows first to last where the window shows them; the
// terminal then shows them as known blanks, and the rows it does not show
// as unknown.
void TerminalDisplay::eraseRows(int first, int last, std::string& out) {
  const int lastColumn = cursorColumnFor(width_);
  setAttributes(out);
  for (int row = first; row <= last; ++row) {
    const auto begin = shownCodes_.begin() + static_cast<std::ptrdiff_t>((row - 1) * width_);
    const auto knownBegin = shownKnown_.begin() + static_cast<std::ptrdiff_t>((row - 1) * width_);
    std::fill(knownBegin, knownBegin + width_, 0);
    if (!fits(row, 1)) continue;
    moveTo(row, lastColumn, out);
    out += "\x1b[1K";
    std::fill(begin, begin + lastColumn, 32);
    std::fill(knownBegin, knownBegin + lastColumn, 1);
  }
}

int TerminalDisplay::cursorColumnFor(int column) const {
  if (width_ > 0) column = std::min(column, width_);
  if (windowColumns_ > 0) column = std::min(column, windowColumns_);
  return column;
}

TerminalDisplay::~TerminalDisplay() {
  finish(false);
  if (ownsDescriptor_) ::close(descriptor_);
}

void TerminalDisplay::present(const ScreenFrame& frame) {
  if (finished_) return;
  const std::string bytes = renderFrame(frame);
  if (!bytes.empty()) send(bytes);
}

std::string TerminalDisplay::renderFrame(const ScreenFrame& frame) {
  adoptSize(frame.width, frame.height);
  if (&frame != &frame_) frame_ = frame;
  std::string body;
  const int top = viewTopFor(frame.cursorRow);
  if (top != viewTop_ || viewLost_) {
    // The window's rows stand for other model rows now: what it showed
    // there means nothing any more.
    viewTop_ = top;
    viewLost_ = false;
    cursorRow_ = 0;
    eraseRows(1, height_, body);
  } else {
    scrollShown(frame.scrolled, body);
  }
  for (int row = 1; row <= height_; ++row) {
    for (int column = 1; column <= width_; ++column) {
      const auto index = static_cast<std::size_t>((row - 1) * width_ + column - 1);
      std::uint8_t code = frame.codes[index];
      if (frame.known[index] == 0) {
        // A cell the model does not know, where the terminal shows a cell
        // of the run that has since scrolled away: it is blanked.
        if (shownKnown_[index] == 0 || shownCodes_[index] == ' ') continue;
        code = ' ';
      } else if (shownKnown_[index] != 0 && shownCodes_[index] == code) {
        continue;
      }
      if (!fits(row, column)) continue;
      setAttributes(body);
      moveTo(row, column, body);
      body += glyph(code);
      shownCodes_[index] = code;
      shownKnown_[index] = 1;
      // In the last column the terminal waits to wrap: place the next cell anew.
      cursorColumn_ = column + 1;
      if (column == width_ || column == windowColumns_) cursorRow_ = 0;
    }
  }
  if (frame.bells > 0) body += '\a';
  if (body.empty()) return body;
  std::string out;
  if (terminalCursorVisible_) out += hideCursorSequence;
  terminalCursorVisible_ = false;
  out += body;
  if (editorCursor_) {
    moveTo(frame_.cursorRow, cursorColumnFor(frame_.cursorColumn), out);
    out += cursorShapeSequence(editorInsert_);
    out += showCursorSequence;
    terminalCursorVisible_ = true;
  }
  touched_ = true;
  return out;
}

void TerminalDisplay::adoptSize(int width, int height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  const auto cells = static_cast<std::size_t>(width * height);
  shownCodes_.assign(cells, 0);
  shownKnown_.assign(cells, 0);
  regionSet_ = false;
}

// The viewport's scroll as the terminal's own, where the shell's earlier
// lines move along: lines deleted at row 2 of the viewport's region move
// rows 2 to H-1 up, and row 1 is blanked and drawn anew from the model. A
// line feed on the region's last row, a scroll up, or lines deleted at the
// region's first row would push rows into the scrollback of tmux, GNU
// screen or xterm; lines deleted below it do not. A scroll of the whole viewport, or one without a
// region (a viewport of two rows or fewer, a window smaller than the
// model), is drawn anew as it is.
void TerminalDisplay::scrollShown(int rows, std::string& out) {
  if (rows <= 0) return;
  const int bottom = height_ - 1;
  if (!regionUsable() || rows >= bottom - 1) {
    eraseRows(1, bottom, out);
    return;
  }
  setRegion(out);
  moveTo(2, 1, out);
  // The rows scrolled in take the attributes in force: the normal ones.
  setAttributes(out);
  out += "\x1b[" + std::to_string(rows) + "M";
  const auto rowLength = static_cast<std::ptrdiff_t>(width_);
  const auto regionStart = rowLength;
  const auto viewportEnd = static_cast<std::ptrdiff_t>(bottom) * rowLength;
  const auto shift = static_cast<std::ptrdiff_t>(rows) * rowLength;
  std::copy(shownCodes_.begin() + regionStart + shift, shownCodes_.begin() + viewportEnd,
            shownCodes_.begin() + regionStart);
  std::copy(shownKnown_.begin() + regionStart + shift, shownKnown_.begin() + viewportEnd,
            shownKnown_.begin() + regionStart);
  std::fill(shownCodes_.begin() + viewportEnd - shift, shownCodes_.begin() + viewportEnd, 32);
  std::fill(shownKnown_.begin() + viewportEnd - shift, shownKnown_.begin() + viewportEnd, 1);
  eraseRows(1, 1, out);
}

// Rows are the model's; the terminal's row is the one the view puts it on.
void TerminalDisplay::moveTo(int row, int column, std::string& out) {
  if (row == cursorRow_ && column == cursorColumn_) return;
  int shownRow = row - viewTop_;
  if (windowRows_ > 0) shownRow = std::clamp(shownRow, 1, windowRows_);
  out += "\x1b[" + std::to_string(shownRow) + ";" + std::to_string(column) + "H";
  cursorRow_ = row;
  cursorColumn_ = column;
}

std::string_view TerminalDisplay::glyph(std::uint8_t code) const { return glyphs_[code]; }

void TerminalDisplay::showCursor(int row, int column, bool insertMode) {
  if (finished_) return;
  editorCursor_ = true;
  editorInsert_ = insertMode;
  frame_.cursorRow = row;
  frame_.cursorColumn = column;
  std::string out;
  moveTo(row, cursorColumnFor(column), out);
  out += cursorShapeSequence(insertMode);
  out += showCursorSequence;
  terminalCursorVisible_ = true;
  cursorShapeSet_ = true;
  LastResort::cursorShapeChanged();
  touched_ = true;
  send(out);
}

void TerminalDisplay::hideCursor() {
  editorCursor_ = false;
  if (finished_ || !terminalCursorVisible_) return;
  terminalCursorVisible_ = false;
  touched_ = true;
  send(hideCursorSequence);
}

// The ending's text is written from here: the frame's cursor is the model's,
// the pending column after a full row included.
void TerminalDisplay::placeCursor(int row, int column) {
  if (finished_) return;
  frame_.cursorRow = row;
  frame_.cursorColumn = column;
  std::string out;
  moveTo(row, cursorColumnFor(column), out);
  if (out.empty()) return;
  touched_ = true;
  send(out);
}

// The text goes into the last frame and is drawn as a frame is, so that its
// line ends scroll the viewport as the model's do and no line of it leaves
// the terminal's screen.
void TerminalDisplay::writeThrough(std::string_view bytes) {
  if (finished_ || bytes.empty()) return;
  if (width_ == 0) {
    send(bytes);  // nothing drawn yet: the terminal's own cursor is the place
    touched_ = true;
    return;
  }
  frame_.scrolled = 0;
  frame_.bells = 0;
  frame_.writeText(bytes);
  std::string out = renderFrame(frame_);
  frame_.scrolled = 0;
  moveTo(frame_.cursorRow, cursorColumnFor(frame_.cursorColumn), out);
  if (out.empty()) return;
  touched_ = true;
  send(out);
}

// A window that was or is smaller than the model has shown other rows than
// the ones its rows stand for now: it is blanked before it is drawn again.
void TerminalDisplay::redraw() {
  const bool viewShifted = !windowHoldsModel() || viewTop_ != 0;
  measureWindow();
  viewLost_ = viewShifted || !windowHoldsModel();
  std::fill(shownKnown_.begin(), shownKnown_.end(), 0);
  regionSet_ = false;
  attributesSet_ = false;
  cursorRow_ = 0;
  terminalCursorVisible_ = true;
}

// Scroll region and attributes back to the terminal's own, the cursor kept
// where it stands (resetting the region homes it), shown; its shape is the
// terminal's own again only when the run changed it.
std::string TerminalDisplay::resetSequence() const {
  std::string out;
  if (regionSet_) out += "\x1b" "7" "\x1b[r" "\x1b" "8";
  out += "\x1b[0m";
  if (cursorShapeSet_) out += "\x1b[0 q";
  out += showCursorSequence;
  return out;
}

void TerminalDisplay::suspend() {
  if (finished_) return;
  if (touched_) {
    std::string out;
    moveTo(frame_.cursorRow, cursorColumnFor(frame_.cursorColumn), out);
    out += resetSequence();
    send(out);
  }
  if (modes_) modes_->restore();
  redraw();
}

void TerminalDisplay::resume() {
  if (finished_) return;
  if (modes_) modes_->reapply();
}

void TerminalDisplay::finish(bool blankLabelRow) {
  if (finished_) return;
  // Whatever the run or its ending left on the cursor's line, the shell's
  // prompt starts a line of its own.
  if (touched_ && width_ > 0 && frame_.cursorColumn != 1) writeThrough("\r\n");
  finished_ = true;
  std::string out;
  if (blankLabelRow && height_ > 0 && fits(height_, 1)) {
    out += "\x1b" "7" "\x1b[" + std::to_string(height_ - viewTop_) + ";1H";
    out += runAttributes;
    out.append(static_cast<std::size_t>(cursorColumnFor(width_)), ' ');
    out += "\x1b" "8";
  }
  if (touched_ || !out.empty()) out += resetSequence();
  if (!out.empty()) send(out);
  LastResort::keepDisplay(-1);
  if (pendingReport_) pendingReport_->settle();
  if (modes_) modes_->restore();
}

void TerminalDisplay::settleAtTheEnd(std::shared_ptr<PendingCursorReport> report) {
  pendingReport_ = std::move(report);
}

// Errors are passed over: a terminal that hung up takes nothing, and the run
// must still close its files; so is a terminal that takes nothing more while
// the run ends by a signal.
void TerminalDisplay::send(std::string_view bytes) { writer_.write(bytes); }

}  // namespace vastor
