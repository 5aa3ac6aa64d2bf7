// vastor-index: the process around the index tool's commands. During a
// build, SIGINT, SIGTERM and SIGHUP only set a flag, so that a build they
// interrupt removes its new file and leaves the old index as it was; check
// and dump write nothing and keep the signals' usual actions.
#include <iostream>
#include <string>
#include <vector>

#include "index_tool/index_command.h"
#include "platform/process.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  vastor::fillClosedStandardDescriptors();
  if (argc > 1 && std::string(argv[1]) == "build") vastor::noteToolEndingSignals();
  vastor::ignoreBrokenPipes();
  vastor::SystemFileSystem files;
  vastor::index_tool::ToolStreams streams{std::cout, std::cerr, vastor::standardErrorIsTerminal()};
  const int status = vastor::index_tool::runIndexTool(
      std::vector<std::string>(argv + 1, argv + argc), files, streams,
      [] { return vastor::toolEndingSignal(); });
  std::cout.flush();
  return status;
}
