#include "run/candidate_scan.h"

#include "run/additional_list.h"
#include "run/messages.h"
#include "run/output_files.h"

namespace vastor {
namespace {

constexpr const char* notFoundStatus = "Not found             ";

// The upper-case form of the second character of a name, or of its only one.
Text secondKey(const Text& name) {
  return upperCase(rightPart(leftPart(name, 2), 1));
}

void printProgress(RunContext& run, const Text& name, const Text& who, const Text& candidate) {
  LineWriter& out = run.writer;
  out.printJoined("Checking ");
  out.printJoined(name);
  out.printJoined(", ");
  out.printJoined(who);
  out.printJoined(" against ");
  out.printToZone(candidate);
}

// Walks the bucket; true when a candidate matched (the record is written).
bool scanIndex(RunContext& run, const IndexHeader& head, DownloadRecord& record,
               const Text& name) {
  const Text& who = record.field(3);
  const Text pattern = upperCase(name);
  const Text second = secondKey(name);
  const int code = firstCode(upperCase(leftPart(name, 1)));
  const bool letter = code >= 'A' && code <= 'Z';
  const BucketRange range = bucketFor(head, code);
  const int row = run.console.currentRow();

  for (std::int32_t position = range.first; position <= range.last;
       position += indexRecordSize) {
    if (compareText(run.console.pollKey(), "") != 0) askAbort(run);
    const Text candidate = readCandidate(run, position);
    run.console.moveToRow(row);
    printProgress(run, name, who, candidate);
    if (letter && firstCode(secondKey(candidate)) > firstCode(second)) {
      run.writer.printLine(notFoundStatus);
      return false;
    }
    run.foundMark = 0;
    if (findText(candidate, pattern) > 0) {
      writeMatch(run, record);
      return true;
    }
    run.writer.printLine(notFoundStatus);
  }
  return false;
}

}  // namespace

void processRecord(RunContext& run, const IndexHeader& head, DownloadRecord& record) {
  Text& name = record.field(5);
  name = trimLeft(trimRight(name));
  if (scanIndex(run, head, record, name)) return;
  run.foundMark = 0;
  if (compareText(run.tail, "") > 0) checkAdditionalList(run, record, name);
  if (run.foundMark != matchedMark) writeNotFound(run, name, record.field(3));
}

}  // namespace vastor
