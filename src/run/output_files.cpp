#include "run/output_files.h"

#include <string>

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
  // The line is printed whole: to a channel, printing it in pieces writes
  // the same bytes. It is no text, so no text's length limit applies to it.
  run.writer.selectOutputChannel(matchChannel);
  std::string line;
  for (int number = 1; number <= 7; ++number) {
    line += downloadField(record.field(number));
    line += ',';
  }
  line += downloadField(record.field(8));
  run.writer.printLine(line);
  run.foundMark = matchedMark;
}

void writeNotFound(RunContext& run, const Text& name, const Text& who) {
  run.writer.selectOutputChannel(notFoundChannel);
  run.writer.printToZone(name);
  run.writer.printLine(who);
}

}  // namespace vastor
