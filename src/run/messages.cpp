/*
 * Prints the run's fixed texts and carries out the ends that belong to them. A missing index and
 * the answer Y both go through finishRun, which closes the channels, says goodbye and ends the run
 * through endRun. The help text goes to endRun directly, and only the banner and an abort question
 * not answered Y return to the caller.
 */
#include "run/messages.h"

namespace vastor {
namespace {

// What --help adds to the help text: the options of the Linux program and
// what its exit status says.
void showOptions(LineWriter& out) {
  for (const char* line : {
           "",
           "Options, before <filename>:",
           "  --batch     nobody at the keyboard (cron): no key is read, no pause",
           "  --quiet     no console text at all; implies --batch",
           "  --summary   after a complete run, one line of counts on standard error",
           "  --version   show the version",
           "  --help      show this text",
           "  --          end of the options: what follows is <filename>",
           "",
           "Every end but a complete run writes one line on standard error.",
           "",
           "Exit status:",
           "  0        the whole DOWNLOAD.TXT was handled (or this text was shown)",
           "  1        a failure report, or PATHLIST.IDX missing or empty",
           "  2        stopped early (the answer Y, or standard input ran out),",
           "           or an unknown option",
           "  130      Ctrl+C at the abort question",
           "  128+n    ended by signal n",
           "",
           "The manual page tells more: man vastor",
       })
    out.printLine(line);
}

}  // namespace

void showUsage(RunContext& run) {
  LineWriter& out = run.writer;
  out.printLine("");
  out.printLine("Format for running Vastor:");
  out.printLine("");
  out.printLine("     VASTOR <filename>");
  out.printLine("");
  out.printLine("Where <filename> is the name of an optional file containing an ASCII list");
  out.printLine("(one filename per line) to be included in the search (in addition to those");
  out.printLine("found in the PATHLIST.IDX file).");
  if (run.optionsInHelp) showOptions(out);
  // No goodbye and no closing of channels: runVastor shows the help before it opens its first
  // file.
  endRun(EndKind::normal);
}

void reportNoIndex(RunContext& run) {
  run.writer.printLine("No PATHLIST.IDX file was found in the current directory.");
  run.writer.printLine("Program aborted.");
  // The outputs are not open yet at this point, so DOWNLOAD.NEW and NOTFOUND.LST from an earlier
  // run keep their contents.
  finishRun(run, EndKind::noIndex);
}

void finishRun(RunContext& run, EndKind kind) {
  // The channels are closed before endRun, which does not come back; a step placed after that call
  // would not run.
  run.channels.closeChannels();
  run.writer.printLine("");
  run.writer.printLine("Thank you for using Vastor V.9b!");
  endRun(kind);
}

void printBanner(RunContext& run) {
  run.writer.printLine(
      "Vastor v.9b - trims DOWNLOAD.TXT to the files in PATHLIST.IDX");
}

void askAbort(RunContext& run) {
  run.writer.printLine("");
  // The prompt takes in the typed line, and the field calls below then read the answer from it as
  // a single text field.
  run.prompt.promptedInput("Do you want to abort this process", PromptOptions{}, 1);
  Text answer;
  run.fields.readTextField(answer);
  run.fields.endFieldInput();
  // The whole answer is compared, so "y" ends the run while "yes" or an empty answer lets it go
  // on.
  if (compareText(upperCase(answer), "Y") == 0) finishRun(run, EndKind::aborted);
}

}  // namespace vastor
