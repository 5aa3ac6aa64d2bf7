// vastor-index: the process around the index tool's commands. A command
// that catches the signals that end a process (build) has them set a flag,
// which it checks; the others write no file and keep the signals' usual
// actions, which end them at once, in a blocked write too.
#include <iostream>
#include <string>
#include <vector>

#include "index_tool/index_command.h"
#include "platform/process.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  vastor::fillClosedStandardDescriptors();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (vastor::index_tool::catchesEndingSignals(arguments)) vastor::noteToolEndingSignals();
  vastor::ignoreBrokenPipes();
  vastor::SystemFileSystem files;
  vastor::index_tool::ToolStreams streams{std::cout, std::cerr, vastor::standardErrorIsTerminal()};
  const int status = vastor::index_tool::runIndexTool(arguments, files, streams,
                                                      [] { return vastor::toolEndingSignal(); });
  std::cout.flush();
  return vastor::endToolProcess(status);
}
