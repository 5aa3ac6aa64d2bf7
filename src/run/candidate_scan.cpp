#include "run/candidate_scan.h"

#include <array>
#include <optional>
#include <string_view>

#include "run/additional_list.h"
#include "run/messages.h"
#include "run/output_files.h"

namespace vastor {
namespace {

constexpr const char* notFoundStatus = "Not found             ";

// The code of the upper-case form of a name's second character, or of its
// only one.
int secondKey(std::string_view name) {
  const auto code = static_cast<unsigned char>(name[name.size() > 1 ? 1 : 0]);
  return code >= 'a' && code <= 'z' ? code - ('a' - 'A') : code;
}

// "Checking NAME, WHO against ", the start of every candidate's progress
// line. Each line is printed from column 1 of the scan's row, so the start
// is captured once for the record and replayed for each candidate.
CapturedText progressStart(RunContext& run, const Text& name, const Text& who) {
  LineWriter& out = run.writer;
  out.beginConsoleCapture();
  out.printJoined("Checking ");
  out.printJoined(name);
  out.printJoined(", ");
  out.printJoined(who);
  out.printJoined(" against ");
  return out.endConsoleCapture();
}

// The progress lines of one record's candidates. A candidate that is not
// found gets its whole line in three pieces of console text, taken once for
// each length a candidate's name can have; one with a byte below 32 (which
// may act on the screen) and the one that matches are printed piece by piece.
class ProgressLines {
 public:
  ProgressLines(RunContext& run, const Text& name, const Text& who)
      : writer_(run.writer), start_(progressStart(run, name, who)) {}

  // The line of a candidate that is not found.
  void showNotFound(const CandidateName& read) {
    const std::string_view candidate = read.text();
    if (!read.plain) {
      showCandidate(candidate);
      writer_.printPlainLine(notFoundStatus);
      return;
    }
    std::optional<CandidateLine>& line = lines_[candidate.size()];
    if (!line) line = writer_.captureCandidateLine(start_, candidate.size(), notFoundStatus);
    writer_.printCandidateLine(*line, candidate);
  }

  // The start of the line of a candidate that matches, up to its status.
  void showCandidate(std::string_view candidate) {
    writer_.replay(start_);
    writer_.printToZone(candidate);
  }

 private:
  LineWriter& writer_;
  const CapturedText start_;
  // By length: a display name has 2 to 12 bytes.
  std::array<std::optional<CandidateLine>, 13> lines_;
};

// Walks the bucket; true when a candidate matched (the record is written).
bool scanIndex(RunContext& run, const IndexHeader& head, DownloadRecord& record,
               const Text& name) {
  const int code = firstCode(upperCase(leftPart(name, 1)));
  const Text pattern = upperCase(name);
  const int second = secondKey(name);
  const bool letter = code >= 'A' && code <= 'Z';
  const BucketRange range = bucketFor(head, code);
  ConsoleRows rows = run.console.rows();
  ConsoleKeys keys = run.console.keys();
  const int row = rows.currentRow();
  const bool shown = !run.quiet;
  std::optional<ProgressLines> progress;
  if (shown && range.first <= range.last) progress.emplace(run, name, record.field(3));

  for (std::int32_t position = range.first; position <= range.last;
       position += indexRecordSize) {
    // A quiet run has nobody at the keyboard and nothing on the screen: its
    // loop is the scan and the match alone (the record loop still looks at
    // the signals that may end it).
    if (shown && keys.pollFindsKey()) askAbort(run);
    const CandidateName read = readCandidate(run, position);
    const std::string_view candidate = read.text();
    // Within a letter's bucket the second characters never decrease, so once
    // a candidate's passes the name's no later one starts with the name's two
    // characters: the scan gives up there rather than walk the rest of the
    // bucket for every name that is not found. (A name standing further
    // inside a later candidate is given up with it.) The records below A
    // have no such order, so only letters stop early. The candidate is
    // judged before its line is printed, so that a line that ends in "Not
    // found" can go out whole; what is printed is the same.
    const bool givenUp = letter && secondKey(candidate) > second;
    const bool matched = !givenUp && findText(candidate, pattern) > 0;
    if (shown) {
      rows.moveToRow(row);
      if (matched) {
        progress->showCandidate(candidate);
      } else {
        progress->showNotFound(read);
      }
    }
    if (givenUp) return false;
    run.foundMark = 0;
    if (matched) {
      writeMatch(run, record);
      return true;
    }
  }
  return false;
}

}  // namespace

void processRecord(RunContext& run, const IndexHeader& head, DownloadRecord& record) {
  Text& name = record.field(5);
  name = trimLeft(trimRight(name));
  if (scanIndex(run, head, record, name)) {
    ++run.tally.foundInIndex;
    return;
  }
  run.foundMark = 0;
  if (compareText(run.tail, "") > 0) checkAdditionalList(run, record, name);
  if (run.foundMark == matchedMark) {
    ++run.tally.foundInList;
    return;
  }
  writeNotFound(run, name, record.field(3));
  ++run.tally.notFound;
}

}  // namespace vastor
