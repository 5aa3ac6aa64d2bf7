// The console: output to the screen model or to a redirected standard output,
// the keyboard, the deferred presentation on the display, the signals and the
// ending steps.
#include "services/console.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/pc_keys.h"
#include "platform/process.h"

namespace vastor {

namespace {

// A frame at most every 1/60 s. The clock is read once every 64 polls or
// every 4096 screen characters (console.h counts them), so that neither costs
// a clock read of its own.
constexpr std::int64_t frameIntervalMicroseconds = 16'667;
constexpr int pauseMilliseconds = 100;
constexpr int waitSliceMilliseconds = 250;

// The column of a redirected standard output after one byte: 13, 10, 11
// and 12 start a line, 9 goes to the next tab stop, 0 is not written.
// Whether no byte of text has a meaning of its own on a redirected output.
// Only bytes below 14 can have one: 0 is not written, 9 to 13 move the
// column or end the line.
bool isPlain(std::string_view text) {
  return !holdsByteBelow(text, 14) || std::none_of(text.begin(), text.end(), [](char c) {
    auto code = static_cast<unsigned char>(c);
    return code == 0 || (code >= 9 && code <= 13);
  });
}

int columnAfter(int column, std::uint8_t code) {
  switch (code) {
    case 0: return column;
    case 9: return ((column - 1) / tabWidth + 1) * tabWidth + 1;
    case 10:
    case 11:
    case 12:
    case 13: return 1;
    default: return column + 1;
  }
}

}  // namespace

Console::Console(const ConsoleParts& parts)
    : parts_(parts),
      pollsKeyboard_(parts.inputIsConsole && !parts.nobodyAtKeyboard && parts.keyboard != nullptr),
      writtenAsIs_(!parts.outputIsConsole && !parts.outputIsTerminal && parts.output != nullptr),
      screen_(parts.width, parts.height, parts.startRow, parts.startColumn),
      captureScreen_(parts.width, parts.height, 1, 1) {}

Console::~Console() {
  // An end that never reached finishEnding still leaves the terminal usable.
  if (!finished_ && parts_.display != nullptr) {
    if (parts_.output != nullptr) parts_.output->flush();
    parts_.display->finish(screen_.labelRowOn());
  }
}

void Console::putScreenChar(std::uint8_t code) {
  const char byte = static_cast<char>(code);
  if (capturing_) return takeCaptured(std::string_view(&byte, 1));
  if (parts_.outputIsConsole) {
    screen_.putChar(code);
    activity_ += activityPerCharacter;
    if (activity_ >= activityPerClockLook) presentIfDue();
    return;
  }
  const int columnBefore = outputColumn_;
  outputColumn_ = columnAfter(outputColumn_, code);
  if (code == 0) return;
  if (code == 10 || code == 13) return emit("\r\n");
  if (onDumbTerminal()) return emitOnDumbTerminal(code, columnBefore);
  emit(std::string_view(&byte, 1));
}

// A dumb terminal gets what a redirected standard output gets, but no byte
// of the data acts on it: the bytes that move its column as they would in a
// file are shown as blanks or a line end, every other byte as its glyph.
void Console::emitOnDumbTerminal(std::uint8_t code, int columnBefore) {
  switch (code) {
    case 9:
      emit(std::string(static_cast<std::size_t>(outputColumn_ - columnBefore), ' '));
      return;
    case 11:
    case 12:
      emit("\r\n");
      return;
    default: {
      const char byte = static_cast<char>(code);
      emitGlyphs(std::string_view(&byte, 1));
      return;
    }
  }
}

void Console::emitGlyphs(std::string_view text) {
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    const auto code = static_cast<unsigned char>(c);
    return code >= 32 && code < 127;
  });
  if (plain) {
    emit(text);
    return;
  }
  std::string shown;
  for (const char c : text) {
    const auto code = static_cast<std::uint8_t>(c);
    if (code >= 32 && code < 127) {
      shown += c;
    } else {
      shown += parts_.glyphsInUtf8 ? cp437Utf8(code) : std::string("?");
    }
  }
  emit(shown);
}

void Console::putScreenText(std::string_view text) {
  if (capturing_) return takeCaptured(text);
  if (parts_.outputIsConsole) {
    screen_.putText(text);
    countScreenText(text.size());
    return;
  }
  // Redirected: bytes without a meaning of their own go out as one piece.
  if (!isPlain(text)) {
    for (char c : text) putScreenChar(static_cast<std::uint8_t>(c));
    return;
  }
  emitPlain(text);
}

void Console::putPlainText(std::string_view text) {
  if (capturing_ || parts_.outputIsConsole) return putScreenText(text);
  emitPlain(text);
}

void Console::emitPlain(std::string_view text) {
  if (onDumbTerminal()) {
    emitGlyphs(text);
  } else {
    emit(text);
  }
  outputColumn_ += static_cast<int>(text.size());
}

void Console::beginCapture() {
  captured_ = CapturedText{};
  captured_.row = screen_.cursorRow();
  captured_.column = column();
  captureScreen_.setCursor(screen_.cursorRow(), screen_.cursorColumn());
  outputColumnBeforeCapture_ = outputColumn_;
  capturing_ = true;
}

// The text is followed, never shown: on the scratch screen, whose cursor
// moves as the screen's would, or by the redirected output's column.
void Console::takeCaptured(std::string_view text) {
  captured_.bytes += text;
  if (parts_.outputIsConsole) {
    captureScreen_.putText(text);
  } else {
    for (const char c : text) outputColumn_ = columnAfter(outputColumn_, static_cast<std::uint8_t>(c));
  }
}

CapturedText Console::endCapture() {
  CapturedText piece = takePiece();
  capturing_ = false;
  outputColumn_ = outputColumnBeforeCapture_;
  return piece;
}

CapturedText Console::splitCapture() {
  CapturedText piece = takePiece();
  captured_.row = parts_.outputIsConsole ? captureScreen_.cursorRow() : screen_.cursorRow();
  captured_.column = column();
  return piece;
}

// The piece captured so far, looked at once for what a replay needs.
CapturedText Console::takePiece() {
  CapturedText piece = std::move(captured_);
  captured_ = CapturedText{};
  piece.plain = isPlain(piece.bytes);
  if (!piece.plain && !parts_.outputIsConsole) render(piece);
  if (parts_.outputIsConsole) {
    while (piece.printableLead < piece.bytes.size() &&
           static_cast<unsigned char>(piece.bytes[piece.printableLead]) >= 32)
      ++piece.printableLead;
  }
  return piece;
}

// What text that is not plain gives on a redirected output depends only on
// the column it starts from, which a replay must share: it is sent down the
// ordinary path once, into a string, with the console's own state put back.
void Console::render(CapturedText& text) {
  const bool wasCapturing = capturing_;
  const int columnBefore = outputColumn_;
  capturing_ = false;
  outputColumn_ = text.column + 1;
  rendering_ = &text.shown;
  putScreenText(text.bytes);
  rendering_ = nullptr;
  text.columnAfter = outputColumn_;
  text.rendered = true;
  outputColumn_ = columnBefore;
  capturing_ = wasCapturing;
}

void Console::replay(const CapturedText& text) {
  if (!takenHere(text))
    throw std::logic_error("console text replayed away from where it was taken");
  // The common case, a redirected output, skips the look at every byte.
  if (!capturing_ && !parts_.outputIsConsole) {
    if (text.plain) return emitPlain(text.bytes);
    if (text.rendered) {
      emit(text.shown);
      outputColumn_ = text.columnAfter;
      return;
    }
  }
  putScreenText(text.bytes);
}

// The progress line of nearly every candidate: on a redirected output, the
// pieces' bytes as replay would write them, and the text between as
// putPlainText would; on the screen, the cells the line fills in one piece,
// then what acts. Anything else, a replay away from where the head was
// taken included, goes piece by piece.
void Console::replayAround(const CapturedText& head, std::string_view between,
                           const CapturedText& tail) {
  if (!capturing_ && takenHere(head)) {
    if (writtenAsIs_ && rendering_ == nullptr && (head.plain || head.rendered) && tail.rendered) {
      parts_.output->write(head.plain ? head.bytes : head.shown, between, tail.shown);
      outputColumn_ = tail.columnAfter;
      return;
    }
    if (parts_.outputIsConsole && head.printableLead == head.bytes.size()) {
      const std::string_view tailCells = std::string_view(tail.bytes).substr(0, tail.printableLead);
      lineCells_.assign(head.bytes);
      lineCells_.append(between);
      lineCells_.append(tailCells);
      screen_.putPrintable(lineCells_);
      screen_.putText(std::string_view(tail.bytes).substr(tail.printableLead));
      countScreenText(lineCells_.size() + tail.bytes.size() - tailCells.size());
      return;
    }
  }
  replay(head);
  putPlainText(between);
  replay(tail);
}

// A poll that pollEvent could not answer at once (its activity is counted).
int Console::pollEventNow() {
  if (activity_ >= activityPerClockLook) {
    checkSignals();
    presentIfDue();
  }
  if (parts_.nobodyAtKeyboard) return noKey;
  if (!parts_.inputIsConsole) {
    const int byte = readInputByte();
    if (byte == StandardInput::ended) quietEnd();
    return byte;
  }
  if (parts_.keyboard == nullptr) return noKey;
  KeyEvent key;
  while (parts_.keyboard->pollKey(key)) {
    switch (key.kind) {
      case KeyEvent::Kind::breakKey:
        continue;  // dropped; a key waiting behind it still counts
      case KeyEvent::Kind::character:
        if (pc::isNoCharacter(key.code)) return noKey;
        return key.code;
      case KeyEvent::Kind::extended:
        if (!pc::isPolledKey(key.code)) return noKey;
        return extendedKey | key.code;
    }
  }
  return noKey;
}

Text Console::pollKey() {
  const int key = pollEvent();
  if (key == noKey) return Text();
  const char code = static_cast<char>(key & 0xff);
  return (key & extendedKey) != 0 ? Text{'\0', code} : Text(1, code);
}

// A key the wait delivers: the poll's keys with a result, and the break key.
bool Console::usable(const KeyEvent& key) const {
  switch (key.kind) {
    case KeyEvent::Kind::breakKey:
      return true;
    case KeyEvent::Kind::character:
      return key.code != 0 && !pc::isNoCharacter(key.code);
    case KeyEvent::Kind::extended:
      return pc::isPolledKey(key.code);
  }
  return false;
}

bool Console::takeKeyEvent(KeyEvent& key) {
  if (parts_.keyboard == nullptr || parts_.nobodyAtKeyboard) return false;
  while (parts_.keyboard->takeKey(key))
    if (usable(key)) return true;
  return false;
}

KeyEvent Console::waitKey() {
  present();
  if (parts_.keyboard == nullptr || parts_.nobodyAtKeyboard) {
    // No keyboard of its own: the redirected standard input stands for it
    // (and with nobody at the keyboard, it has ended).
    const int byte = readInputByte();
    if (byte == StandardInput::ended) quietEnd();
    return KeyEvent{KeyEvent::Kind::character, static_cast<std::uint8_t>(byte)};
  }
  KeyEvent key;
  for (;;) {
    checkSignals();
    if (takeKeyEvent(key)) return key;
    present();
    parts_.keyboard->waitForInput(waitSliceMilliseconds);
  }
}

void Console::emptyKeyQueue() {
  if (parts_.keyboard != nullptr) parts_.keyboard->discardWaiting();
}

int Console::readInputByte() {
  if (parts_.input == nullptr || parts_.nobodyAtKeyboard) return StandardInput::ended;
  // Looked at before every byte: an endless input (/dev/zero, `yes`) never
  // interrupts the read, and the line editor may take bytes for ever.
  for (;;) {
    checkSignals();
    present();
    const int byte = parts_.input->readByte();
    if (byte != StandardInput::interrupted) return byte;
  }
}

void Console::showCursor(bool insertMode) {
  present();
  if (parts_.display != nullptr && !ending_)
    parts_.display->showCursor(screen_.cursorRow(), screen_.cursorColumn(), insertMode);
}

void Console::hideCursor() {
  if (parts_.display != nullptr && !ending_) parts_.display->hideCursor();
}

// The program's own bell rings on a dumb terminal too; only the data's
// bytes are shown as glyphs there.
void Console::beep() {
  if (parts_.outputIsConsole) {
    screen_.ringBell();
  } else if (onDumbTerminal()) {
    ++outputColumn_;
    emit("\a");
  } else {
    putScreenChar(7);
  }
}

void Console::writeStandardOutput(std::string_view bytes) {
  if (parts_.outputIsConsole && parts_.display != nullptr) {
    if (parts_.output != nullptr) parts_.output->flush();
    parts_.display->writeThrough(bytes);
    return;
  }
  // The ending's texts on a dumb terminal: their column tells whether the
  // shell's prompt needs a line end of its own.
  if (onDumbTerminal()) {
    for (const char c : bytes) outputColumn_ = (c == '\r' || c == '\n') ? 1 : outputColumn_ + 1;
  }
  if (parts_.output != nullptr) parts_.output->write(bytes);
}

void Console::endLineOnTerminal() {
  if (parts_.display != nullptr) {
    if (screen_.cursorColumn() != 1) screen_.newLine();
  } else if (parts_.outputIsTerminal && !parts_.outputIsConsole && outputColumn_ != 1) {
    writeStandardOutput("\r\n");  // a dumb terminal: the text went there as it is
  }
}

void Console::present() {
  drawFrame();
  if (parts_.output != nullptr) parts_.output->flush();
}

void Console::beginEnding() {
  // A run that started on the last row and ends before touching the screen
  // still owes the row it would have written on; without it the ending's
  // text (or the shell's prompt) would land on the shell's last line.
  if (parts_.display != nullptr && !ending_) screen_.applyStartScroll();
  present();
  if (parts_.display != nullptr && !ending_)
    parts_.display->placeCursor(screen_.cursorRow(), screen_.cursorColumn());
  ending_ = true;
}

void Console::pauseBriefly() {
  present();
  if (parts_.clock != nullptr) parts_.clock->sleepMilliseconds(pauseMilliseconds);
}

void Console::finishEnding() {
  if (finished_) {
    if (parts_.output != nullptr) parts_.output->flush();
    return;
  }
  // The display sees to its own line end; a dumb terminal gets one here.
  if (onDumbTerminal() && outputColumn_ != 1) writeStandardOutput("\r\n");
  if (parts_.output != nullptr) parts_.output->flush();
  finished_ = true;
  ending_ = true;
  const bool labelRowWasOn = screen_.labelRowOn();
  // The model follows the display: the label row goes, the cells stay.
  if (labelRowWasOn) screen_.setLabelRow(false);
  if (parts_.display != nullptr) parts_.display->finish(labelRowWasOn);
}

void Console::checkSignals() {
  if (const int signal = ProcessSignals::endingSignal(); signal != 0) endBySignal(signal);
  Display* display = parts_.display;
  bool redraw = false;
  if (ProcessSignals::takeStop()) {
    if (parts_.output != nullptr) parts_.output->flush();
    if (display != nullptr) display->suspend();
    if (parts_.keyboard != nullptr) parts_.keyboard->suspend();
    ProcessSignals::stopNow();
    if (parts_.keyboard != nullptr) parts_.keyboard->resume();
    if (display != nullptr) display->resume();
    redraw = true;
  }
  if (ProcessSignals::takeContinue()) {
    // Continued without our own stop (someone sent SIGSTOP): take the
    // terminal again all the same.
    if (display != nullptr) display->resume();
    redraw = true;
  }
  if (ProcessSignals::takeResize()) redraw = true;
  if (redraw && display != nullptr && !ending_) {
    display->redraw();
    drawFrame(true);
  }
}

int Console::readDeviceByte() {
  if (pendingScan_ >= 0) {
    const int scan = pendingScan_;
    pendingScan_ = -1;
    return scan;
  }
  if (!parts_.inputIsConsole || parts_.keyboard == nullptr || parts_.nobodyAtKeyboard) {
    const int byte = readInputByte();
    return byte == StandardInput::ended ? -1 : byte;
  }
  for (;;) {
    const KeyEvent key = waitKey();
    if (key.kind == KeyEvent::Kind::character) return key.code;
    if (key.kind == KeyEvent::Kind::extended) {
      pendingScan_ = key.code;
      return 0;
    }
  }
}

void Console::writeDeviceByte(std::uint8_t byte) { putScreenChar(byte); }

void Console::presentIfDue() {
  activity_ = 0;
  if (parts_.display == nullptr || ending_) return;
  // Nothing new to show (console text that goes to a redirected standard
  // output never touches the screen): no need to look at the clock.
  if (framed_ && !screen_.changed()) return;
  if (parts_.clock != nullptr && framed_ &&
      parts_.clock->nowMicroseconds() - lastFrameAt_ < frameIntervalMicroseconds)
    return;
  drawFrame();
}

void Console::drawFrame(bool evenUnchanged) {
  if (parts_.display == nullptr || ending_) return;
  const TextScreen::Changes changes = screen_.takeChanges();
  // A cursor on another row is news too: a window smaller than the model
  // shows the rows around it.
  const bool rowMoved = screen_.cursorRow() != framedCursorRow_;
  if (!changes.any && !rowMoved && framed_ && !evenUnchanged) return;
  parts_.display->present(screen_.frame(changes));
  framedCursorRow_ = screen_.cursorRow();
  if (parts_.clock != nullptr) lastFrameAt_ = parts_.clock->nowMicroseconds();
  framed_ = true;
}

}  // namespace vastor
