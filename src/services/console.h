// The console built on the text screen model, with one face per client: its
// output (to the screen or a redirected standard output, with the capture
// and replay of a progress line's start) for the line writer, the keyboard
// for the run and the line editor, the rows for the run, the editor's
// screen, and the presentation on a terminal display with the ending steps;
// and the KYBD:, CONS: and SCRN: devices.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/std_streams.h"
#include "services/failures.h"
#include "services/file_channels.h"
#include "services/text_ops.h"
#include "services/text_screen.h"

namespace vastor {

class Clock;

// What the console is made of; the platform parts may be null.
struct ConsoleParts {
  bool inputIsConsole = false;
  bool outputIsConsole = false;
  bool outputIsTerminal = false;  // also a dumb one, which is not the console
  // A dumb terminal shows the data's bytes as code page 437's glyphs in
  // UTF-8 when the locale can show them, else as '?'.
  bool glyphsInUtf8 = false;
  Keyboard* keyboard = nullptr;   // the terminal's keys; null without one
  Display* display = nullptr;     // null: the screen lives in memory only
  Clock* clock = nullptr;
  StandardInput* input = nullptr;
  StandardOutput* output = nullptr;
  int width = 80;
  int height = 25;
  int startRow = 1;
  int startColumn = 1;
  // Nobody at the keyboard (a run from cron): no poll finds a key, standard
  // input is never read, and no closing pause waits for a key.
  bool nobodyAtKeyboard = false;
};

class Console;

// Console text taken once, to be written again and again from the place it
// was taken at (a progress line's start, for every candidate of a record).
struct CapturedText {
  Text bytes;
  int row = 1;     // where the cursor stood when the bytes were taken
  int column = 0;  // the 0-based column the line writer measures
  // No byte acts on a redirected output (none is 0 or 9 to 13): looked at
  // once when taken, not at every replay.
  bool plain = true;
  // For text that is not plain, what it gives on a redirected output (the
  // bytes written and the 1-based column after them), worked out once when
  // taken, so that a replay there is one write. Unused on the screen.
  bool rendered = false;
  Text shown;
  int columnAfter = 1;
  // On the screen: how many bytes from the start hold none below 32, so
  // that a replay puts them into cells without a look at each.
  std::size_t printableLead = 0;
};

// The line writer's face (and the prompts'): the width W, the 0-based column
// C, and console text, which goes onto the screen or to a redirected
// standard output (13 and 10 each as 13 10 there, 0 not written).
class ConsoleOutput {
 public:
  int width() const;
  int column() const;
  void putScreenChar(std::uint8_t code);
  void putScreenText(std::string_view text);
  // putScreenText for text the caller knows holds no byte below 32 (a run of
  // blanks): it is not looked at again.
  void putPlainText(std::string_view text);

  // Capture and replay. Between beginCapture and endCapture console text is
  // taken instead of shown or written: the cursor and the column follow it
  // as they would follow the text itself, and afterwards stand where they
  // stood, with nothing changed. The bytes a statement's prints give depend
  // on nothing but the place they start from (the line-room rule looks only
  // at the column, and the screen's cursor codes at the row), so replay,
  // which writes the bytes straight from that same place, does exactly what
  // the prints would do. It must not be a print: the line-room rule would be
  // applied a second time to the whole. The run replays at column 1, after
  // a line end, where that rule cannot end a line; a replay from anywhere
  // else than where the capture began is a fault of the program, and throws
  // std::logic_error.
  void beginCapture();
  CapturedText endCapture();
  void replay(const CapturedText& text);
  // The text captured so far as one piece; the capture goes on, from where
  // that text has brought the cursor, into the next piece. Replayed one
  // after the other the pieces do what the whole would, and text written
  // between two of them (as the prints would write it) takes the place of
  // what was captured between them.
  CapturedText splitCapture();
  // Replays two pieces of one capture with text between them that holds no
  // byte below 32: on a redirected output, one write of the three.
  void replayAround(const CapturedText& head, std::string_view between, const CapturedText& tail);

 private:
  friend class Console;
  explicit ConsoleOutput(Console& console) : console_(console) {}
  Console& console_;
};

// The keyboard, for the run and the line editor: a poll that never waits
// (empty, one character, or 0 and a scan code), a wait for one key event,
// a redirected standard input's bytes, and the signals.
class ConsoleKeys {
 public:
  bool inputIsConsole() const;
  Text pollKey();
  // Whether a poll finds a key (pollKey's text is not empty), taking it.
  bool pollFindsKey();
  KeyEvent waitKey();
  // Takes the next waiting key event without waiting, as waitKey would
  // deliver it; false when no key is waiting. The line editor gathers keys
  // typed in a row into one batch with it.
  bool takeKeyEvent(KeyEvent& key);
  void emptyKeyQueue();
  // The next byte of a redirected standard input for the line editor
  // (pending console text is flushed first); StandardInput::ended at its end.
  int readInputByte();
  // Acts on the signals that arrived: ends the run for SIGTERM and the like
  // (throws RunEnd), restores and stops for SIGTSTP, redraws after SIGCONT and
  // SIGWINCH. The polls and waits call it; the run's record loop does too.
  void checkSignals();

 private:
  friend class Console;
  explicit ConsoleKeys(Console& console) : console_(console) {}
  Console& console_;
};

// The run's rows: the screen cleared, the cursor moved to a row (keeping its
// column), the row of the next character, and the viewport's last row.
class ConsoleRows {
 public:
  void clearScreen();
  void moveToRow(int row, CallSite where = CallSite::current());
  int currentRow() const;
  int viewportBottom() const;

 private:
  friend class Console;
  explicit ConsoleRows(Console& console) : console_(console) {}
  Console& console_;
};

// The line editor's screen: the model its echo draws on, the display's
// cursor, the bell and the label row.
class ConsoleEditing {
 public:
  bool outputIsConsole() const;
  TextScreen& screen();
  void showCursor(bool insertMode);
  void hideCursor();
  void beep();
  void toggleLabelRow();

 private:
  friend class Console;
  explicit ConsoleEditing(Console& console) : console_(console) {}
  Console& console_;
};

// Presentation and the ending: the model presented now, and the steps of
// the end of a run.
class ConsolePresentation {
 public:
  bool inputIsConsole() const;
  bool outputIsConsole() const;
  bool nobodyAtKeyboard() const;
  // Presents the model now (changed cells, one write) and flushes console text.
  void present();
  // Text that goes straight to standard output, past the screen (on the
  // display, at the model's cursor).
  void writeStandardOutput(std::string_view bytes);
  // Before an ending that writes nothing: a line end when the terminal's
  // cursor stands past column 1, so that whatever comes after the run starts
  // on a line of its own. On a display it is the model's own line end.
  void endLineOnTerminal();
  // The end of the run: last presentation, cursor placed, console text
  // flushed. After it nothing is presented again.
  void beginEnding();
  // The closing pause's short sleep (the display is presented first).
  void pauseBriefly();
  // After the ending's texts and pause: label row off, scroll region and
  // attributes reset, cursor shown in its usual shape, modes restored.
  void finishEnding();

 private:
  friend class Console;
  explicit ConsolePresentation(Console& console) : console_(console) {}
  Console& console_;
};

// The console itself hands out one face per client, and serves the KYBD:,
// CONS: and SCRN: channels.
class Console final : public CharacterDevices {
 public:
  explicit Console(const ConsoleParts& parts);
  ~Console() override;

  ConsoleOutput output() { return ConsoleOutput(*this); }
  ConsoleKeys keys() { return ConsoleKeys(*this); }
  ConsoleRows rows() { return ConsoleRows(*this); }
  ConsoleEditing editing() { return ConsoleEditing(*this); }
  ConsolePresentation presentation() { return ConsolePresentation(*this); }
  CharacterDevices& devices() { return *this; }
  // The model as it stands, for tests and diagnostics.
  const TextScreen& screen() const { return screen_; }

 private:
  friend class ConsoleOutput;
  friend class ConsoleKeys;
  friend class ConsoleRows;
  friend class ConsoleEditing;
  friend class ConsolePresentation;

  // Output.
  int column() const {
    if (!parts_.outputIsConsole) return outputColumn_ - 1;
    return (capturing_ ? captureScreen_ : screen_).cursorColumn() - 1;
  }
  void putScreenChar(std::uint8_t code);
  void putScreenText(std::string_view text);
  void putPlainText(std::string_view text);
  void beginCapture();
  CapturedText endCapture();
  CapturedText splitCapture();
  CapturedText takePiece();
  void render(CapturedText& text);
  void replay(const CapturedText& text);
  void replayAround(const CapturedText& head, std::string_view between, const CapturedText& tail);
  // Whether the cursor stands where the text was taken.
  bool takenHere(const CapturedText& text) const {
    return screen_.cursorRow() == text.row && column() == text.column;
  }
  void takeCaptured(std::string_view text);
  void emit(std::string_view bytes) {
    if (rendering_ != nullptr) {
      rendering_->append(bytes);
    } else if (parts_.output != nullptr) {
      parts_.output->write(bytes);
    }
  }
  // Writes text without a byte that acts on a redirected output.
  void emitPlain(std::string_view text);
  void countScreenText(std::size_t size) {
    activity_ += static_cast<int>(size) * activityPerCharacter;
    if (activity_ >= activityPerClockLook) presentIfDue();
  }
  void emitOnDumbTerminal(std::uint8_t code, int columnBefore);
  void emitGlyphs(std::string_view text);
  bool onDumbTerminal() const { return parts_.outputIsTerminal && !parts_.outputIsConsole; }

  // Keys.
  static constexpr int noKey = -1;
  static constexpr int extendedKey = 0x100;  // 0 and the scan code in the low byte
  int pollEvent();
  int pollEventNow();
  Text pollKey();
  KeyEvent waitKey();
  bool takeKeyEvent(KeyEvent& key);
  void emptyKeyQueue();
  int readInputByte();
  void checkSignals();
  bool usable(const KeyEvent& key) const;

  // The line editor.
  void showCursor(bool insertMode);
  void hideCursor();
  void beep();

  // Presentation and the ending.
  void present();
  void writeStandardOutput(std::string_view bytes);
  void endLineOnTerminal();
  void beginEnding();
  void pauseBriefly();
  void finishEnding();
  void presentIfDue();
  void drawFrame(bool evenUnchanged = false);

  // KYBD:, CONS: and SCRN: channels.
  int readDeviceByte() override;
  void writeDeviceByte(std::uint8_t byte) override;

  ConsoleParts parts_;
  // A poll asks the keyboard alone (standard input is the console, someone
  // is at it): one the keyboard can answer without a look costs no call.
  bool pollsKeyboard_ = false;
  // Console text goes to a redirected output as it is (not to the screen,
  // nor to a dumb terminal that shows it as glyphs).
  bool writtenAsIs_ = false;
  TextScreen screen_;
  int outputColumn_ = 1;
  // Capture: console text goes here instead while it is on (see
  // ConsoleOutput). The scratch screen follows the cursor on the screen's
  // behalf (its cells are never shown); the redirected column is the
  // console's own, put back at the end.
  bool capturing_ = false;
  CapturedText captured_;
  TextScreen captureScreen_;
  int outputColumnBeforeCapture_ = 1;
  // While a capture is rendered: where its redirected bytes go instead.
  Text* rendering_ = nullptr;
  bool ending_ = false;
  // A candidate's line on the screen, gathered before it goes into cells.
  Text lineCells_;
  // Deferred presentation: the clock is read only every so many polls and
  // characters, and a frame goes out at most about 60 times a second.
  static constexpr int activityPerCharacter = 1;
  static constexpr int activityPerPoll = 64;
  static constexpr int activityPerClockLook = 4096;
  int activity_ = 0;
  std::int64_t lastFrameAt_ = 0;
  bool framed_ = false;
  int framedCursorRow_ = 0;
  bool finished_ = false;
  int pendingScan_ = -1;  // the second byte of an extended key read as a device
};

inline int ConsoleOutput::width() const { return console_.screen_.width(); }
inline int ConsoleOutput::column() const { return console_.column(); }
inline void ConsoleOutput::putScreenChar(std::uint8_t code) { console_.putScreenChar(code); }
inline void ConsoleOutput::putScreenText(std::string_view text) { console_.putScreenText(text); }
inline void ConsoleOutput::putPlainText(std::string_view text) { console_.putPlainText(text); }
inline void ConsoleOutput::beginCapture() { console_.beginCapture(); }
inline CapturedText ConsoleOutput::endCapture() { return console_.endCapture(); }
inline void ConsoleOutput::replay(const CapturedText& text) { console_.replay(text); }
inline CapturedText ConsoleOutput::splitCapture() { return console_.splitCapture(); }
inline void ConsoleOutput::replayAround(const CapturedText& head, std::string_view between,
                                        const CapturedText& tail) {
  console_.replayAround(head, between, tail);
}

inline bool ConsoleKeys::inputIsConsole() const { return console_.parts_.inputIsConsole; }
inline Text ConsoleKeys::pollKey() { return console_.pollKey(); }
// The poll's key as its text says it: none (noKey), one character (its
// code), or 0 and a scan code (extendedKey and the code). Nearly every poll
// finds none, and is only a few counts and tests, here; pollEventNow makes
// the rest. A plain number comes back in a register, where a small struct
// would be put together in memory.
inline int Console::pollEvent() {
  activity_ += activityPerPoll;
  if (activity_ < activityPerClockLook && pollsKeyboard_ && parts_.keyboard->pollIsIdle())
    return noKey;
  return pollEventNow();
}

inline bool ConsoleKeys::pollFindsKey() { return console_.pollEvent() != Console::noKey; }
inline KeyEvent ConsoleKeys::waitKey() { return console_.waitKey(); }
inline bool ConsoleKeys::takeKeyEvent(KeyEvent& key) { return console_.takeKeyEvent(key); }
inline void ConsoleKeys::emptyKeyQueue() { console_.emptyKeyQueue(); }
inline int ConsoleKeys::readInputByte() { return console_.readInputByte(); }
inline void ConsoleKeys::checkSignals() { console_.checkSignals(); }

inline void ConsoleRows::clearScreen() { console_.screen_.clearScreen(); }
inline void ConsoleRows::moveToRow(int row, CallSite where) { console_.screen_.moveToRow(row, where); }
inline int ConsoleRows::currentRow() const { return console_.screen_.currentRow(); }
inline int ConsoleRows::viewportBottom() const { return console_.screen_.bottom(); }

inline bool ConsoleEditing::outputIsConsole() const { return console_.parts_.outputIsConsole; }
inline TextScreen& ConsoleEditing::screen() { return console_.screen_; }
inline void ConsoleEditing::showCursor(bool insertMode) { console_.showCursor(insertMode); }
inline void ConsoleEditing::hideCursor() { console_.hideCursor(); }
inline void ConsoleEditing::beep() { console_.beep(); }
inline void ConsoleEditing::toggleLabelRow() {
  console_.screen_.setLabelRow(!console_.screen_.labelRowOn());
}

inline bool ConsolePresentation::inputIsConsole() const { return console_.parts_.inputIsConsole; }
inline bool ConsolePresentation::outputIsConsole() const { return console_.parts_.outputIsConsole; }
inline bool ConsolePresentation::nobodyAtKeyboard() const { return console_.parts_.nobodyAtKeyboard; }
inline void ConsolePresentation::present() { console_.present(); }
inline void ConsolePresentation::writeStandardOutput(std::string_view bytes) {
  console_.writeStandardOutput(bytes);
}
inline void ConsolePresentation::endLineOnTerminal() { console_.endLineOnTerminal(); }
inline void ConsolePresentation::beginEnding() { console_.beginEnding(); }
inline void ConsolePresentation::pauseBriefly() { console_.pauseBriefly(); }
inline void ConsolePresentation::finishEnding() { console_.finishEnding(); }

}  // namespace vastor
