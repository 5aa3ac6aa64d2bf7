#include "run/output_files.h"

namespace vastor {

Text downloadField(const Text& value) {
  // DOWNLOAD.NEW is the next run's download list: a field that would split
  // into more fields or lines when read back keeps its quotes.
  if (value.find_first_of(",\r\n") == Text::npos) return value;
  return joinText(joinText("\"", value), "\"");
}

// The mark is set before the screen's line and again after the record's:
// the second changes nothing today, and is kept because the program has
// always done both, should anything between them ever reset it.
void writeMatch(RunContext& run, const DownloadRecord& record) {
  run.foundMark = matchedMark;
  if (!run.quiet) run.writer.printLine("*** MATCH! ***         ");
  LineWriter& out = run.writer;
  out.selectOutputChannel(matchChannel);
  for (int number = 1; number <= 7; ++number) {
    out.printJoined(downloadField(record.field(number)));
    out.printJoined(",");
  }
  out.printLine(downloadField(record.field(8)));
  run.foundMark = matchedMark;
}

void writeNotFound(RunContext& run, const Text& name, const Text& who) {
  run.writer.selectOutputChannel(notFoundChannel);
  run.writer.printToZone(name);
  run.writer.printLine(who);
}

}  // namespace vastor
