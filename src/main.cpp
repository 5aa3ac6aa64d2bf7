// The process entry: start-up checks, the platform and the services wired
// together, the run, and the ending that every end of it goes through.
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/std_streams.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "run/driver.h"
#include "run/end_messages.h"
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

// The lines on standard error after the terminal has been given back: every
// failure reported, then what else ended the run, or the summary a complete
// run was asked for. A failure on the additional list names it as typed.
std::string endNotes(const vastor::ProgramArguments& arguments, const vastor::RunContext& run,
                     const vastor::RunEnding& ending, const vastor::RunEnd* end,
                     vastor::FileSystem& files) {
  using namespace vastor;
  std::string notes;
  const Text typedTail = typedCommandTail(arguments.tailWords);
  for (const Failure& failure : ending.reported()) {
    const bool onList = !run.tail.empty() && failure.file == run.tail;
    notes += failureMessage(failure, onList ? typedTail : failure.file) + "\n";
  }
  if (end == nullptr) return notes;
  if (end->kind == EndKind::normal) {
    if (arguments.summary && run.tally.filesOpened) notes += summaryMessage(run.tally) + "\n";
    return notes;
  }
  std::string directory;
  if (files.currentDirectory(directory) != 0) directory = ".";
  return notes + endMessage(*end, run.tally, directory) + "\n";
}


// The services built on the terminal found, the run, and the ending that
// every end of it goes through.
int runOnTerminal(const vastor::ProgramArguments& arguments, vastor::TerminalParts& terminal,
                  vastor::Clock& clock, vastor::StandardInput& input,
                  vastor::StandardOutput* output) {
  using namespace vastor;
  ConsoleParts parts;
  parts.inputIsConsole = terminal.inputIsConsole;
  parts.outputIsConsole = terminal.outputIsConsole;
  parts.outputIsTerminal = terminal.outputIsTerminal;
  parts.glyphsInUtf8 = terminal.utf8;
  parts.keyboard = terminal.keyboard.get();
  parts.display = terminal.display.get();
  parts.clock = &clock;
  parts.input = &input;
  parts.output = output;
  parts.width = terminal.width;
  parts.height = terminal.height;
  parts.startRow = terminal.startRow;
  parts.startColumn = terminal.startColumn;
  parts.nobodyAtKeyboard = arguments.batch;
#ifdef VASTOR_TEST_FAULTS
  testFaults::whileTheConsoleIsBuilt();
#endif
  Console console(parts);

  SystemFileSystem files;
  FileChannels channels(files, &console);
  FieldInput fields(channels);
  LineWriter writer(channels, console.output());
  PromptedInput prompt(console, fields);
  RunEnding ending(channels, console);

  RunContext run{channels, fields, writer, console, prompt, tailFor(arguments)};
  // Help asked for is shown whatever else was asked.
  run.quiet = arguments.quiet && !arguments.help;
  if (run.quiet) writer.silenceConsole();
  run.optionsInHelp = arguments.help;

  int status = 0;
  RunEnd end{EndKind::normal};
  bool ended = false;
  if (terminal.failed) {
    status = ending.finish(Failure{errorDuringInitialization, CallSite::current()});
  } else {
    try {
      runVastor(run);
    } catch (const Failure& failure) {
      status = ending.finish(failure);
    } catch (const RunEnd& thrown) {
      end = thrown;
      ended = true;
      status = ending.finish(end);
    } catch (const std::bad_alloc&) {
      status = ending.finish(Failure{failureCode(outOfStringSpace), CallSite::current()});
    } catch (const std::exception&) {
      // Nothing of the program throws anything else; should it, the terminal
      // and the files still get the ending.
      status = ending.finish(Failure{failureCode(internalError), CallSite::current()});
    }
  }
  // Every ending leaves the terminal's cursor in column 1, so the notes
  // start on a line of their own there.
  writeStandardError(endNotes(arguments, run, ending, ended ? &end : nullptr, files));
  return status;
}

// No memory for the console or the services at start: failure 7. No channel
// is open yet and there is no console to pause on; the terminal's parts have
// given the terminal back as they were taken down.
int outOfMemoryAtStart(vastor::StandardOutput* output) {
  const vastor::Failure failure{vastor::failureCode(vastor::outOfMemory),
                               vastor::CallSite::current()};
  if (output != nullptr) {
    output->write(vastor::failureReport(failure.code, failure.where));
    output->flush();
  }
  vastor::writeStandardError(vastor::failureMessage(failure) + "\n");
  return 1;
}

int runProgram(int argc, char** argv) {
  using namespace vastor;
  fillClosedStandardDescriptors();
  const ProgramArguments arguments =
      readProgramArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!arguments.unknownOption.empty()) {
    writeStandardError(usageError(arguments.unknownOption));
    return 2;
  }
  SystemStandardOutput standardOutput;
  if (arguments.version) {
    standardOutput.write("vastor " VASTOR_PROGRAM_VERSION " (package " VASTOR_VERSION ")\n");
    return 0;
  }
  ProcessSignals::install();

  // A quiet run has no console text at all: it shows nothing, so it takes no
  // terminal and writes nothing to standard output.
  const bool quiet = arguments.quiet && !arguments.help;
  StandardOutput* output = quiet ? nullptr : &standardOutput;
  SystemStandardInput input;
  if (!quiet) announceNo87(standardOutput);

  try {
    SystemClock systemClock;
#ifdef VASTOR_TEST_FAULTS
    testFaults::FaultingClock clock(systemClock);
#else
    Clock& clock = systemClock;
#endif
    TerminalParts terminal = quiet ? TerminalParts{} : openTerminal(clock, !arguments.batch);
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
