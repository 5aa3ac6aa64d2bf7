#include "run/additional_list.h"

#include <utility>

#include "run/output_files.h"

namespace vastor {
namespace {

// The list as it has always been read: line by line up to the first equal
// line. What is no ordinary file (a FIFO, a device) may give other lines at
// every opening, so it is read so every time.
bool readUntilFound(RunContext& run, const Text& wanted, CallSite where) {
  Text line;
  while (run.fields.atEndOfFile(listChannel, where) == 0) {
    run.fields.readLine(listChannel, line, where);
    if (upperCaseEquals(line, wanted)) return true;
  }
  return false;
}

// An ordinary file is read whole once, into the run's memory of it, and
// answers as reading it up to the first equal line would: found when such a
// line comes before anything that stops the read, else the failure that
// stops it. The lines after an equal one are read for later checks only, so
// a failure among them is kept for those (a line too long is one every read
// meets) or, when the system caused it, left for a later read to meet again.
bool readIntoMemory(RunContext& run, const FileIdentity& file, const Text& wanted,
                    CallSite where) {
  ListMemory& memory = run.list;
  memory.begin(file.size);
  bool found = false;
  try {
    Text line;
    while (run.fields.atEndOfFile(listChannel, where) == 0) {
      run.fields.readLine(listChannel, line, where);
      line = upperCase(line);
      found = found || line == wanted;
      memory.add(line);
    }
  } catch (Failure& failure) {
    if (failure.error == 0) memory.keep(file, failure);
    if (found) return true;
    throw;
  }
  memory.keep(file);
  return found;
}

// Whether a line of the list equals `wanted`. Every failure of the reading
// names the one place, this call, whichever way the answer is found.
bool listHolds(RunContext& run, const Text& wanted, CallSite where = CallSite::current()) {
  const FileIdentity file = run.channels.identityOf(listChannel);
  if (run.list.holds(file)) return run.list.contains(wanted);
  if (!run.list.fits(file)) return readUntilFound(run, wanted, where);
  return readIntoMemory(run, file, wanted, where);
}

}  // namespace

void checkAdditionalList(RunContext& run, DownloadRecord& record, const Text& name) {
  // Opened for every check, held in memory or not: a list that is gone, or
  // can no longer be read, ends the run at the record that needs it.
  run.channels.openChannel(run.tail, listChannel, ChannelMode::input);
  LineWriter& out = run.writer;
  if (!run.quiet) {
    out.printJoined("   Checking ");
    out.printJoined(run.tail);
    out.printJoined(" for ");
    out.printJoined(name);
    out.printToZone("    ");
  }
  // Both sides are upper-cased, so a name written in the list exactly as in
  // DOWNLOAD.TXT is found whatever its case.
  if (listHolds(run, upperCase(name))) {
    run.channels.closeChannels({listChannel});
    writeMatch(run, record);
    return;
  }
  if (!run.quiet) out.printLine("Not found            ");
  run.channels.closeChannels({listChannel});
}

}  // namespace vastor
