// vastor-index: the process around the index tool's commands. During a
// build, every signal that ends a process only sets a flag, so that a build
// it interrupts removes its new file and leaves the old index as it was,
// and then ends by that signal; check and dump write no file and keep the
// signals' usual actions, which end them at once, in a blocked write too.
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
  return vastor::endToolProcess(status);
}
