#include "run/driver.h"

#include "run/candidate_scan.h"
#include "run/index_file.h"
#include "run/messages.h"

namespace vastor {
namespace {

bool isHelpRequest(const Text& tail) {
  return compareText(tail, "/?") == 0 || compareText(tail, "/H") == 0;
}

// Named in upper case, as the sysop knows them: the messages that name a
// file show the name as the run gave it, and case is ignored in finding it.
void openRunFiles(RunContext& run) {
  run.channels.openChannel("DOWNLOAD.TXT", downloadChannel, ChannelMode::input);
  // The list is read only now and then, one record at a time; the outputs
  // must never be opened on it all the same.
  run.channels.noteInput(run.tail);
  run.channels.openChannel("DOWNLOAD.NEW", matchChannel, ChannelMode::output);
  run.channels.openChannel("NOTFOUND.LST", notFoundChannel, ChannelMode::output);
  run.tally.filesOpened = true;
  // Whatever ends the run, the two files hold the records 1 to k for one k.
  run.channels.keepWholeRecords();
}

// A record the file ends inside of is told by the line it began on: a
// short record or an empty line at the end is found in an editor at once.
void readRecord(RunContext& run, DownloadRecord& record, std::int64_t start) {
  try {
    run.fields.beginFieldInput(downloadChannel);
    for (Text& field : record.fields) run.fields.readTextField(field);
    run.fields.endFieldInput();
  } catch (Failure& failure) {
    if (failure.code == failureCode(inputPastEnd))
      failure.recordLine = run.channels.lineAt(downloadChannel, start);
    throw;
  }
  ++run.tally.read;
}

// So is a record without a file name, which the scan cannot look up.
void handleRecord(RunContext& run, const IndexHeader& head, DownloadRecord& record,
                  std::int64_t start) {
  try {
    processRecord(run, head, record);
  } catch (Failure& failure) {
    if (failure.code == failureCode(illegalFunctionCall) && failure.file.empty() &&
        record.field(5).empty()) {
      failure.file = "DOWNLOAD.TXT";
      failure.recordLine = run.channels.lineAt(downloadChannel, start);
    }
    throw;
  }
}

}  // namespace

void runVastor(RunContext& run) {
  if (isHelpRequest(run.tail)) showUsage(run);
  if (run.console.keys().pollFindsKey()) askAbort(run);

  // Before the first open: a run that finds another at work here (or an
  // index build) leaves every file as it was, even a missing index.
  run.channels.lockCurrentDirectory();
  run.channels.openChannel("PATHLIST.IDX", indexChannel, ChannelMode::binary);
  if (run.channels.channelLength(indexChannel) == 0) reportNoIndex(run);
  openRunFiles(run);

  ConsoleRows rows = run.console.rows();
  if (!run.quiet) rows.clearScreen();
  printBanner(run);
  const IndexHeader head = loadIndexHead(run);
  run.writer.printLine("");
  run.writer.printLine("");

  DownloadRecord record;
  while (run.fields.atEndOfFile(downloadChannel) == 0) {
    run.console.keys().checkSignals();
    const std::int64_t start = run.channels.readOffset(downloadChannel);
    readRecord(run, record, start);
    handleRecord(run, head, record, start);
    run.channels.markRecordEnd();
    // The viewport's last row: 24 on the PC's 25 rows, and so on any other
    // height a window gives, where row 24 may never come.
    if (!run.quiet && rows.currentRow() == rows.viewportBottom()) rows.clearScreen();
  }
  finishRun(run, EndKind::normal);
}

}  // namespace vastor
