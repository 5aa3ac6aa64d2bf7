// vastor-index: the process around the index tool's commands. During a
// build, SIGINT, SIGTERM and SIGHUP only set a flag, so that a build they
// interrupt removes its new file and leaves the old index as it was; check
// and dump write nothing and keep the signals' usual actions.
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "index_tool/index_command.h"
#include "platform/posix_file_system.h"
#include "platform/process.h"

namespace {

volatile std::sig_atomic_t endingSignal = 0;

void noteSignal(int signal) { endingSignal = signal; }

// Only where the inherited action is the default, so that nohup still works.
void catchEndingSignals() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  vastor::fillClosedStandardDescriptors();
  if (argc > 1 && std::string(argv[1]) == "build") catchEndingSignals();
  std::signal(SIGPIPE, SIG_IGN);
  vastor::PosixFileSystem files;
  vastor::index_tool::ToolStreams streams{std::cout, std::cerr, ::isatty(2) == 1};
  const int status = vastor::index_tool::runIndexTool(
      std::vector<std::string>(argv + 1, argv + argc), files, streams,
      [] { return static_cast<int>(endingSignal); });
  std::cout.flush();
  return status;
}
