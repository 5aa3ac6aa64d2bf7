// The ending of a run: the report, every channel closed, the closing pause
// only where someone at the console can answer it, and the exit status.
#include "services/ending.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#ifndef SIGHUP
#define SIGHUP 1  // Windows' C library has none; the console's close stands for it
#endif
#include <string>
#include <vector>

#include "support/fake_clock.h"
#include "support/fake_display.h"
#include "support/fake_file_system.h"
#include "support/fake_keyboard.h"
#include "support/memory_streams.h"

namespace vastor {
namespace {

using testing::FakeClock;
using testing::FakeFileSystem;
using testing::MemoryInput;
using testing::MemoryOutput;

// The operator presses a key only once the program waits for one, so that a
// key emptied from the queue before the wait cannot stand in for it.
class KeyDuringWait final : public Keyboard {
 public:
  bool pollKey(KeyEvent& key) override { return takeKey(key); }
  bool takeKey(KeyEvent& key) override {
    if (!pressed_) return false;
    pressed_ = false;
    key = {KeyEvent::Kind::character, 'q'};
    return true;
  }
  void waitForInput(int) override {
    ++waits;
    pressed_ = true;
  }
  void discardWaiting() override { pressed_ = false; }
  void suspend() override {}
  void resume() override {}
  int waits = 0;

 private:
  bool pressed_ = false;
};

// Wired as the process entry wires it: without a console for input there is
// no keyboard, and the console's key waits read standard input instead.
struct Rig {
  // `dumbTerminal`: standard output is a terminal that is not the console;
  // `withDisplay`: a display shows the screen model.
  Rig(bool inputIsConsole, bool outputIsConsole, bool dumbTerminal = false,
      bool withDisplay = false)
      : input("typed ahead"),
        console([&] {
          ConsoleParts parts;
          parts.inputIsConsole = inputIsConsole;
          parts.outputIsConsole = outputIsConsole;
          parts.outputIsTerminal = outputIsConsole || dumbTerminal;
          parts.display = withDisplay ? &display : nullptr;
          parts.keyboard = inputIsConsole ? &keyboard : nullptr;
          parts.clock = &clock;
          parts.input = &input;
          parts.output = &output;
          return parts;
        }()),
        channels(files, &console),
        ending(channels, console) {
    files.setCurrentDirectory("/BOARD");
  }

  KeyDuringWait keyboard;
  testing::FakeDisplay display;
  FakeClock clock;
  MemoryInput input;
  MemoryOutput output;
  FakeFileSystem files;
  Console console;
  FileChannels channels;
  RunEnding ending;
};

const std::string fileNotFound =
    "\r\nFile not found in module ZAVADER  at address 0000:0000\r\n";
const std::string pause = "\r\nHit any key to return to system\r\n";

TEST(RunEnding, EachEndWithItsTextPauseAndStatus) {
  struct Case {
    const char* name;
    bool inputIsConsole;
    bool outputIsConsole;
    bool failure;       // a numbered failure; else the end below
    RunEnd end;
    std::string text;   // what goes to standard output
    int status;
  };
  const std::vector<Case> cases = {
      {"failure at the console", true, true, true, {}, fileNotFound + pause, 1},
      // Nobody at a keyboard: no pause, and standard input is left unread.
      {"failure, input redirected", false, true, true, {}, fileNotFound, 1},
      {"failure, output redirected", true, false, true, {}, fileNotFound, 1},
      {"failure, both redirected", false, false, true, {}, fileNotFound, 1},
      {"break at the console", true, true, false, {EndKind::breakKey}, "*Break*" + pause, 130},
      {"break, input redirected", false, true, false, {EndKind::breakKey}, "*Break*", 130},
      {"normal end", true, true, false, {EndKind::normal}, "", 0},
      {"missing index", true, true, false, {EndKind::noIndex}, "", 1},
      {"abort answer", true, true, false, {EndKind::aborted}, "", 2},
      {"input ran dry", false, true, false, {EndKind::quiet}, "", 2},
      // Told on standard error by the process entry; nothing on standard output.
      {"directory in use", true, true, false, {EndKind::busy, 0, "/B: in use"}, "", 1},
      {"SIGTERM", true, true, false, {EndKind::signal, SIGTERM}, "", 128 + SIGTERM},
      {"SIGHUP", true, true, false, {EndKind::signal, SIGHUP}, "", 128 + SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.inputIsConsole, c.outputIsConsole);
    const int status = c.failure ? rig.ending.finish(Failure{0x1035, CallSite::current()})
                                 : rig.ending.finish(c.end);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(rig.output.all(), c.text);
    const bool paused = c.text.ends_with(pause);
    EXPECT_EQ(rig.keyboard.waits, paused ? 1 : 0);
    EXPECT_EQ(rig.clock.sleeps(), paused ? std::vector<int>{100} : std::vector<int>{});
    EXPECT_EQ(rig.input.consumed(), 0u);
  }
}

// Every end leaves the cursor in column 1 of a terminal, so that the shell's
// prompt starts a line of its own. A signal writes no text: on a display the
// model gets its line end, and the terminal's cursor is placed after it; the
// ending's own texts are written through the display at the model's cursor
// (the display ends a line they leave open itself). On a dumb terminal the
// line end is CR LF, after whatever the end wrote. A file keeps its bytes as
// the run wrote them.
TEST(RunEnding, EveryEndOnATerminalLeavesTheCursorInColumnOne) {
  struct Case {
    const char* name;
    bool outputIsConsole;
    bool dumbTerminal;
    bool withDisplay;
    std::string written;  // console text before the end; on the model when output is redirected
    RunEnd end;
    std::string output;   // what standard output holds at the end
    std::string placed;   // where the display's cursor was put for the ending
    std::string through;  // what the ending wrote through the display
  };
  const std::string question = "Do you want to abort this process? ab";
  const RunEnd term{EndKind::signal, SIGTERM};
  const std::vector<Case> cases = {
      {"console, mid-line", true, false, true, question, term, "", "place 2,1", ""},
      {"console, pending column", true, false, true, std::string(80, 'x'), term, "", "place 2,1",
       ""},
      {"console, column 1", true, false, true, "line\r", {EndKind::signal, SIGHUP}, "",
       "place 2,1", ""},
      // An answer of 46 characters fills the question's row and puts one on
      // the next: the line end follows that one.
      {"console, answer wrapped by one", true, false, true, question + std::string(44, 'c'),
       term, "", "place 3,1", ""},
      {"console, break", true, false, true, question, {EndKind::breakKey}, "", "place 1,38",
       "*Break*" + pause},
      {"output to a file, the model on the display", false, false, true, "ab", term, "",
       "place 2,1", ""},
      // The display ends the line itself as it finishes.
      {"output to a file, break", false, false, true, "ab", {EndKind::breakKey}, "*Break*",
       "place 1,3", ""},
      {"dumb terminal, mid-line", false, true, false, question, term, question + "\r\n", "", ""},
      {"dumb terminal, column 1", false, true, false, "line\r", term, "line\r\n", "", ""},
      {"dumb terminal, break", false, true, false, question, {EndKind::breakKey},
       question + "*Break*\r\n", "", ""},
      {"dumb terminal, quiet end", false, true, false, question, {EndKind::quiet},
       question + "\r\n", "", ""},
      {"file, mid-line", false, false, false, question, term, question, "", ""},
      {"file, break", false, false, false, question, {EndKind::breakKey}, question + "*Break*", "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(true, c.outputIsConsole, c.dumbTerminal, c.withDisplay);
    if (c.outputIsConsole || !c.withDisplay)
      rig.console.output().putScreenText(c.written);
    else
      rig.console.editing().screen().putText(c.written);  // the line editor's echo
    rig.ending.finish(c.end);
    EXPECT_EQ(rig.output.all(), c.output);
    const auto& calls = rig.display.calls();
    const auto placed = std::find_if(calls.begin(), calls.end(),
                                     [](const std::string& call) { return call.starts_with("place"); });
    EXPECT_EQ(placed == calls.end() ? "" : *placed, c.placed);
    std::string through;
    for (const std::string& call : calls)
      if (call.starts_with("write ")) through += call.substr(6);
    EXPECT_EQ(through, c.through);
  }
}

TEST(RunEnding, StartUpFailureIsTextOnlyWithoutPause) {
  Rig rig(true, true);
  EXPECT_EQ(rig.ending.finish(Failure{0x9801, CallSite::current()}), 1);
  EXPECT_EQ(rig.output.all(), "\r\nError during run-time initialization\r\n");
  EXPECT_EQ(rig.keyboard.waits, 0);
}

// Output still held in a block reaches its file; a close that fails gets a
// report of its own and the other channels are still closed.
TEST(RunEnding, ClosesEveryChannel) {
  Rig rig(false, false);
  rig.channels.openChannel("a.new", 3, ChannelMode::output);
  rig.channels.openChannel("b.new", 4, ChannelMode::output);
  rig.channels.openChannel("c.new", 5, ChannelMode::output);
  for (int number : {3, 4, 5}) rig.channels.writeText(number, std::to_string(number));
  rig.files.failWrites("/BOARD/B.NEW", ENOSPC);
  EXPECT_EQ(rig.ending.finish(RunEnd{EndKind::normal}), 0);
  EXPECT_EQ(rig.output.all(), "\r\nDisk full in module ZAVADER  at address 0000:0000\r\n");
  for (int number = 1; number <= 255; ++number) EXPECT_FALSE(rig.channels.modeOf(number));
  EXPECT_EQ(rig.files.contents("/BOARD/A.NEW"), "3");
  EXPECT_EQ(rig.files.contents("/BOARD/C.NEW"), "5");
}

// The closing pause waits for somebody reading the console; with nobody at
// the keyboard (--batch) the report is the end. The fake keyboard throws
// should the pause wait on it.
TEST(RunEnding, NoClosingPauseWithNobodyAtTheKeyboard) {
  testing::FakeKeyboard keyboard;
  testing::MemoryOutput output;
  ConsoleParts parts;
  parts.inputIsConsole = true;
  parts.outputIsConsole = true;
  parts.keyboard = &keyboard;
  parts.output = &output;
  parts.nobodyAtKeyboard = true;
  Console console(parts);
  testing::FakeFileSystem files;
  FileChannels channels(files, &console);
  RunEnding ending(channels, console);
  EXPECT_EQ(ending.finish(Failure{0x1035, CallSite::current()}), 1);
  EXPECT_EQ(output.all(), failureReport(0x1035, CallSite::current()));
  EXPECT_EQ(ending.finish(RunEnd{EndKind::breakKey}), 130);
}

}  // namespace
}  // namespace vastor
