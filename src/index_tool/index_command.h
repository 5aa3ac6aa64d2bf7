// The command line of vastor-index: build an index from a board's file
// areas, check one that another program wrote, dump one, --help, --version.
// Exit status: 0 done (and for check: the run reads the index as meant), 1 a
// failure (for check: the run misreads the index), 2 a usage error (for
// check and dump also a file that cannot be read), 128 + n after signal n.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "index_tool/index_files.h"
#include "platform/file_system.h"

namespace vastor::index_tool {

struct ToolStreams {
  std::ostream& out;
  std::ostream& err;
  bool errorIsTerminal = false;  // progress lines only go to a terminal
};

int runIndexTool(const std::vector<std::string>& arguments, FileSystem& files,
                 ToolStreams& streams, PendingSignal pendingSignal = {});

// Whether the command the arguments name takes the signals that end a
// process as a flag it checks (build: an interrupted build removes its new
// file, leaves the old index as it was, and then ends by the signal), so
// that the process must catch them before it runs; the other commands keep
// their usual actions.
bool catchesEndingSignals(const std::vector<std::string>& arguments);

}  // namespace vastor::index_tool
