#include "run/additional_list.h"

#include "run/output_files.h"

namespace vastor {

void checkAdditionalList(RunContext& run, DownloadRecord& record, const Text& name) {
  run.channels.openChannel(run.tail, listChannel, ChannelMode::input);
  LineWriter& out = run.writer;
  out.printJoined("   Checking ");
  out.printJoined(run.tail);
  out.printJoined(" for ");
  out.printJoined(name);
  out.printToZone("    ");
  // Both sides are upper-cased, so a name written in the list exactly as in
  // DOWNLOAD.TXT is found whatever its case.
  const Text wanted = upperCase(name);
  Text line;
  while (run.fields.atEndOfFile(listChannel) == 0) {
    run.fields.readLine(listChannel, line);
    if (upperCaseEquals(line, wanted)) {
      run.channels.closeChannels({listChannel});
      writeMatch(run, record);
      return;
    }
  }
  out.printLine("Not found            ");
  run.channels.closeChannels({listChannel});
}

}  // namespace vastor
