// The process around the run: the standard descriptors, the signals that end,
// stop or redraw it, the last resort of a process that dies, and the
// environment. Signal handlers only set flags; the run looks at them where it
// can act safely.
#pragma once

#ifndef _WIN32
#include <termios.h>
#endif

#include <csignal>
#include <string>

namespace vastor {

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so that no
// file of the run can land on one of them.
void fillClosedStandardDescriptors();

// The value of the environment entry that starts with exactly "NO87=", if any.
bool findNo87(std::string& value);

// Flags set by the signal handlers. There is one set per process, because
// signals are delivered to the process.
class ProcessSignals {
 public:
  // Installs the handlers for every signal whose default action ends the
  // process (the faults go to the last resort), for SIGTSTP, SIGCONT and
  // SIGWINCH, each only where the inherited action is the default; ignores
  // SIGPIPE, and SIGXFSZ where its action is the default.
  static void install();

  // The first signal that asks the run to end (any ending signal, SIGINT
  // and SIGQUIT only while the keyboard is not raw), or 0.
  static int endingSignal();

  // The process's last step after the ending. When status is 128 plus the
  // ending signal, the process ends by that signal with its default action
  // (without a core file: the run ended in order, and a core could land in
  // a board directory that others read), so that whoever started it sees
  // how it ended; a shell shows the same 128 + n. Otherwise (and on
  // Windows, where the status itself tells) returns status for main.
  static int endProcess(int status);
  // Takes a pending SIGINT that stands for Ctrl+Break (keyboard raw).
  static bool takeBreak();
  // Takes a pending SIGTSTP, SIGCONT or SIGWINCH.
  static bool takeStop();
  static bool takeContinue();
  static bool takeResize();

  // While the keyboard is raw, SIGINT and SIGQUIT come from outside (kill),
  // never from a key; SIGINT then stands for Ctrl+Break and SIGQUIT is dropped.
  static void setKeyboardRaw(bool raw);

  // Stops the process with SIGTSTP's default action and returns once it has
  // been continued.
  static void stopNow();
};

// A tool that ends by itself (vastor-index build): every signal whose
// default action ends the process, where that is its inherited action (on
// Windows: Ctrl+C, Ctrl+Break and the console's close), only notes the
// signal, so that the tool can undo its work before it ends; SIGXFSZ is
// ignored there, so that a write past the file-size limit fails.
void noteToolEndingSignals();
// The first signal noted since, or 0.
int toolEndingSignal();
// The tool's last step, as ProcessSignals::endProcess is the run's: with
// status 128 plus the signal noted, the process ends by that signal.
int endToolProcess(int status);
// Broken pipes are errors of the writes, never the end of the process.
void ignoreBrokenPipes();
bool standardErrorIsTerminal();

#ifndef _WIN32
// What a process that dies without its ending gives back: on a fatal signal
// (SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL) or std::terminate, the terminal's
// modes as found and its cursor, shown (in its usual shape when the run changed
// it), outside any scroll region; then the process dies of the same signal, so that its exit status
// tells the truth. Only async-signal-safe calls are made then, on copies the
// terminal's parts left here beforehand.
class LastResort {
 public:
  static constexpr int maxTerminals = 4;

  // The modes a terminal had before the program changed them, and whether
  // the program's own modes are on it now.
  static void keepModes(int descriptor, const termios& found);
  static void modesApplied(bool applied);
  // The display's descriptor while it may show the run's cursor or scroll
  // region; -1 once it has been given back.
  static void keepDisplay(int descriptor);
  // The run has shown the editor's cursor in a shape of its own: the
  // terminal's own shape is asked for again.
  static void cursorShapeChanged();

  // Gives the terminal back; async-signal-safe, and done once only.
  static void restoreTerminal();
};
#endif

}  // namespace vastor
