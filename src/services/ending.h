// The ending of a run, above the console and the channels it closes, and the
// exit status of each end.
#pragma once

#include <vector>

#include "services/console.h"
#include "services/failures.h"
#include "services/file_channels.h"

namespace vastor {

// 0 normal and help, 1 a failure report, the missing index or a directory
// another process works in, 2 stopped early without a failure, 130 the break
// end, 128 + n a signal.
int exitStatusFor(EndKind kind, int signal = 0);

// The ending shared by every end of a run: report, close all channels (a
// failure while closing gets a report of its own and closing starts over),
// the closing pause on the console, the screen's end steps.
class RunEnding {
 public:
  RunEnding(FileChannels& channels, Console& console);
  int finish(const Failure& failure);
  int finish(const RunEnd& end);
  // Every failure reported, in order: the run's own, then those of closing.
  const std::vector<Failure>& reported() const { return reported_; }

 private:
  void report(const Failure& failure);
  void closeEverything();
  bool pauseWanted() const;
  int closingPause();
  FileChannels& channels_;
  ConsolePresentation console_;
  ConsoleKeys keys_;
  std::vector<Failure> reported_;
};

}  // namespace vastor
