// The console built on the text screen model: its character output to the
// screen or to a redirected standard output, the keyboard poll and wait, the
// deferred presentation on a terminal display, the signals, the ending steps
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

class Console final : public CharacterDevices {
 public:
  explicit Console(const ConsoleParts& parts);
  ~Console() override;

  bool inputIsConsole() const { return parts_.inputIsConsole; }
  bool outputIsConsole() const { return parts_.outputIsConsole; }
  bool nobodyAtKeyboard() const { return parts_.nobodyAtKeyboard; }

  // The line writer's view: the width W and the 0-based column C.
  int width() const { return screen_.width(); }
  int column() const {
    return parts_.outputIsConsole ? screen_.cursorColumn() - 1 : outputColumn_ - 1;
  }
  // One byte of console text: onto the screen, or to a redirected standard
  // output (13 and 10 each as 13 10, 0 not written).
  void putScreenChar(std::uint8_t code);
  void putScreenText(std::string_view text);
  // Console text that the run writes again and again from the same place
  // (a progress line's start) is taken once: between these two calls the
  // console keeps the bytes it is given and follows them with its cursor
  // and column as usual, and afterwards stands where it stood before, with
  // nothing shown or written. Written again from that place, the bytes do
  // exactly what the prints that gave them do.
  void beginTaking();
  Text endTaking();
  void clearScreen();
  void moveToRow(int row, CallSite where = CallSite::current());
  int currentRow() const;

  // The keyboard: a poll that never waits (empty, one character, or 0 and a
  // scan code), and a wait for one key event.
  Text pollKey();
  KeyEvent waitKey();
  // Takes the next waiting key event without waiting, as waitKey would
  // deliver it; false when no key is waiting. The line editor gathers keys
  // typed in a row into one batch with it.
  bool takeKeyEvent(KeyEvent& key);
  void emptyKeyQueue();
  // The next byte of a redirected standard input for the line editor
  // (pending console text is flushed first); StandardInput::ended at its end.
  int readInputByte();

  // For the line editor: the model itself, the display's cursor and the bell.
  TextScreen& screen() { return screen_; }
  void showCursor(bool insertMode);
  void hideCursor();
  void beep();
  // Text that goes straight to standard output, past the screen (on the
  // display, at the model's cursor).
  void writeStandardOutput(std::string_view bytes);
  // Before an ending that writes nothing: a line end when the terminal's
  // cursor stands past column 1, so that whatever comes after the run starts
  // on a line of its own. On a display it is the model's own line end.
  void endLineOnTerminal();

  // Presents the model now (changed cells, one write) and flushes console text.
  void present();
  // The end of the run: last presentation, cursor placed, console text
  // flushed. After it nothing is presented again.
  void beginEnding();
  // The closing pause's short sleep (the display is presented first).
  void pauseBriefly();
  // After the ending's texts and pause: label row off, scroll region and
  // attributes reset, cursor shown in its usual shape, modes restored.
  void finishEnding();

  // Acts on the signals that arrived: ends the run for SIGTERM and the like
  // (throws RunEnd), restores and stops for SIGTSTP, redraws after SIGCONT and
  // SIGWINCH. The polls and waits call it; the run's record loop does too.
  void checkSignals();

  // KYBD:, CONS: and SCRN: channels.
  int readDeviceByte() override;
  void writeDeviceByte(std::uint8_t byte) override;

 private:
  void presentIfDue();
  void drawFrame(bool evenUnchanged = false);
  bool usable(const KeyEvent& key) const;

  bool onDumbTerminal() const { return parts_.outputIsTerminal && !parts_.outputIsConsole; }
  void emit(std::string_view bytes);
  void emitOnDumbTerminal(std::uint8_t code, int columnBefore);
  void emitGlyphs(std::string_view text);

  ConsoleParts parts_;
  TextScreen screen_;
  int outputColumn_ = 1;
  // Taking: the bytes so far, and the screen and column to go back to.
  bool taking_ = false;
  Text taken_;
  TextScreen screenBeforeTaking_;
  int outputColumnBeforeTaking_ = 1;
  int activityBeforeTaking_ = 0;
  bool ending_ = false;
  // Deferred presentation: the clock is read only every so many polls and
  // characters, and a frame goes out at most about 60 times a second.
  int activity_ = 0;
  std::int64_t lastFrameAt_ = 0;
  bool framed_ = false;
  ScreenFrame frame_;
  bool finished_ = false;
  int pendingScan_ = -1;  // the second byte of an extended key read as a device
};

}  // namespace vastor
