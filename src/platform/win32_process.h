// What the Windows platform's parts share of the process: the console's
// control events as the signals they stand for, an event that every wait of
// the run includes so that an ending event cuts it short, and the last
// resort that gives the console back when the process dies of a fault.
#pragma once

#include <windows.h>

namespace vastor::win32 {

// The signal numbers the control events stand for, as on Linux, so that
// the exit statuses are the same: Ctrl+C and Ctrl+Break end a run that
// does not read the keyboard with 130, the console's close with 129.
constexpr int interruptSignal = 2;
constexpr int hangUpSignal = 1;

// Set (and left set) once an ending event came; waits include it.
HANDLE endingEvent();
// Set when the keyboard has something new to look at: a break.
HANDLE wakeEvent();
// A change of the console's window, seen among the keyboard's events.
void noteResize();
// The console as found, for the last resort.
void keepConsole(HANDLE input, DWORD inputMode, HANDLE output, const CONSOLE_CURSOR_INFO& cursor);
void consoleGivenBack();

}  // namespace vastor::win32
