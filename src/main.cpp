// The process entry: start-up checks, the platform and the services wired
// together, the run, and the ending that every end of it goes through.
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/posix_file_system.h"
#include "platform/process.h"
#include "platform/std_streams.h"
#include "platform/terminal.h"
#include "run/driver.h"
#include "run/program_arguments.h"
#include "services/console.h"
#include "services/ending.h"
#include "services/failures.h"
#include "services/field_input.h"
#include "services/file_channels.h"
#include "services/line_writer.h"
#include "services/prompted_input.h"
#include "services/text_ops.h"
#ifdef VASTOR_TEST_FAULTS
#include "test_faults.h"
#endif

namespace {

constexpr vastor::FailureCode errorDuringInitialization = 0x9801;
constexpr vastor::FailureCode outOfMemory = 0x1007;

// NO87 tells the floating-point support to do without a coprocessor; its
// value, from the first non-blank character, is shown as it always was.
void announceNo87(vastor::StandardOutput& output) {
  std::string value;
  if (!vastor::findNo87(value)) return;
  std::size_t start = value.find_first_not_of(' ');
  if (start == std::string::npos) return;
  output.write(value.substr(start) + "\r\n");
  output.flush();
}

// --help is the help request /? as GNU tools spell it, shown the same way.
vastor::Text tailFor(const vastor::ProgramArguments& arguments) {
  return arguments.help ? vastor::Text("/?") : vastor::commandTail(arguments.tailWords);
}

// The services built on the terminal found, the run, and the ending that
// every end of it goes through.
int runOnTerminal(const vastor::ProgramArguments& arguments, vastor::TerminalParts& terminal,
                  vastor::Clock& clock, vastor::StandardInput& input,
                  vastor::StandardOutput& output) {
  using namespace vastor;
  ConsoleParts parts;
  parts.inputIsConsole = terminal.inputIsConsole;
  parts.outputIsConsole = terminal.outputIsConsole;
  parts.outputIsTerminal = terminal.outputIsTerminal;
  parts.keyboard = terminal.keyboard.get();
  parts.display = terminal.display.get();
  parts.clock = &clock;
  parts.input = &input;
  parts.output = &output;
  parts.width = terminal.width;
  parts.height = terminal.height;
  parts.startRow = terminal.startRow;
  parts.startColumn = terminal.startColumn;
  parts.nobodyAtKeyboard = arguments.batch;
#ifdef VASTOR_TEST_FAULTS
  testFaults::whileTheConsoleIsBuilt();
#endif
  Console console(parts);

  PosixFileSystem files;
  FileChannels channels(files, &console);
  FieldInput fields(channels);
  LineWriter writer(channels, console);
  PromptedInput prompt(console, fields);
  Termination ending(channels, console);

  RunContext run{channels, fields, writer, console, prompt, tailFor(arguments)};
  if (terminal.failed)
    return ending.finish(Failure{errorDuringInitialization, CallSite::current()});
  try {
    runVastor(run);
  } catch (const Failure& failure) {
    return ending.finish(failure);
  } catch (const RunEnd& end) {
    return ending.finish(end);
  } catch (const std::bad_alloc&) {
    return ending.finish(Failure{0x100E, CallSite::current()});  // out of string space
  } catch (const std::exception&) {
    // Nothing of the program throws anything else; should it, the terminal
    // and the files still get the ending.
    return ending.finish(Failure{0x1033, CallSite::current()});  // internal error
  }
}

// No memory for the console or the services at start: failure 7. No channel
// is open yet and there is no console to pause on; the terminal's parts have
// given the terminal back as they were taken down.
int outOfMemoryAtStart(vastor::StandardOutput& output) {
  output.write(vastor::failureReport(outOfMemory, vastor::CallSite::current()));
  output.flush();
  return 1;
}

int runProgram(int argc, char** argv) {
  using namespace vastor;
  fillClosedStandardDescriptors();
  const ProgramArguments arguments =
      readProgramArguments(std::vector<std::string>(argv + 1, argv + argc));
  PosixStandardOutput output;
  if (arguments.version) {
    output.write("vastor " VASTOR_VERSION "\n");
    return 0;
  }
  ProcessSignals::install();

  PosixStandardInput input;
  announceNo87(output);

  try {
    SystemClock systemClock;
#ifdef VASTOR_TEST_FAULTS
    testFaults::FaultingClock clock(systemClock);
#else
    Clock& clock = systemClock;
#endif
    TerminalParts terminal = openTerminal(clock, !arguments.batch);
    return runOnTerminal(arguments, terminal, clock, input, output);
  } catch (const std::bad_alloc&) {
    return outOfMemoryAtStart(output);
  }
}

}  // namespace

// Everything the run built is taken down (the terminal given back) before
// the process ends, by a signal if one ended the run.
int main(int argc, char** argv) {
  return vastor::ProcessSignals::endProcess(runProgram(argc, argv));
}
