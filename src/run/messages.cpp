#include "run/messages.h"

namespace vastor {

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
  endRun(EndKind::normal);
}

void reportNoIndex(RunContext& run) {
  run.writer.printLine("No PATHLIST.IDX file was found in the current directory.");
  run.writer.printLine("Program aborted.");
  finishRun(run, EndKind::noIndex);
}

void finishRun(RunContext& run, EndKind kind) {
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
  run.prompt.promptedInput("Do you want to abort this process", PromptOptions{}, 1);
  Text answer;
  run.fields.readTextField(answer);
  run.fields.endFieldInput();
  if (compareText(upperCase(answer), "Y") == 0) finishRun(run, EndKind::aborted);
}

}  // namespace vastor
