#include "services/ending.h"

#include <string>

namespace vastor {

int exitStatusFor(EndKind kind, int signal) {
  switch (kind) {
    case EndKind::normal: return 0;
    case EndKind::noIndex:
    case EndKind::busy: return 1;
    case EndKind::aborted:
    case EndKind::quiet: return 2;
    case EndKind::breakKey: return 130;
    case EndKind::signal: return 128 + signal;
  }
  return 1;
}

RunEnding::RunEnding(FileChannels& channels, Console& console)
    : channels_(channels), console_(console.presentation()), keys_(console.keys()) {}

int RunEnding::finish(const Failure& failure) {
  console_.beginEnding();
  report(failure);
  closeEverything();
  int signal = 0;
  if (failure.code < firstStartupFailure && pauseWanted()) signal = closingPause();
  console_.finishEnding();
  return signal != 0 ? exitStatusFor(EndKind::signal, signal) : 1;
}

int RunEnding::finish(const RunEnd& end) {
  if (end.kind == EndKind::breakKey) {
    keys_.emptyKeyQueue();
    console_.beginEnding();
    console_.writeStandardOutput(failureText(textBreak));
  } else {
    // No text of its own ends a run stopped by a signal: the shell's prompt
    // would continue the line the run was writing.
    if (end.kind == EndKind::signal) console_.endLineOnTerminal();
    console_.beginEnding();
  }
  closeEverything();
  int signal = 0;
  if (end.kind == EndKind::breakKey && pauseWanted()) signal = closingPause();
  console_.finishEnding();
  if (signal != 0) return exitStatusFor(EndKind::signal, signal);
  return exitStatusFor(end.kind, end.signal);
}

void RunEnding::report(const Failure& failure) {
  console_.writeStandardOutput(failureReport(failure.code, failure.where));
  reported_.push_back(failure);
}

// Closing can fail in turn (a full disk at the last write-out): that failure
// gets a report of its own and closing starts over with what is still open.
void RunEnding::closeEverything() {
  // Every failed close releases its channel, so this ends; the bound only
  // guards against a channel service that would not.
  for (int attempt = 0; attempt < 512; ++attempt) {
    try {
      channels_.closeChannels({}, CallSite::current());
      return;
    } catch (const Failure& failure) {
      report(failure);
    } catch (const RunEnd&) {
      // A device that took nothing more while a signal ends the run: its
      // channel is released, the others are closed all the same.
    }
  }
}

// The pause waits for somebody who reads the report on the console.
bool RunEnding::pauseWanted() const {
  return console_.inputIsConsole() && console_.outputIsConsole() && !console_.nobodyAtKeyboard();
}

// A signal that ends the run ends the pause as well; it is returned, so that
// the exit status tells of it (0 after a key).
int RunEnding::closingPause() {
  console_.writeStandardOutput("\r\n" + failureText(textHitAnyKey));
  console_.pauseBriefly();
  int signal = 0;
  try {
    keys_.emptyKeyQueue();
    keys_.waitKey();
  } catch (const RunEnd& end) {
    signal = end.signal;
  }
  console_.writeStandardOutput("\r\n");
  return signal;
}

}  // namespace vastor
