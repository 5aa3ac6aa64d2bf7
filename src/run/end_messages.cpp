/*
 * Words how a run ended, or what a complete run counted, as one line returned to the caller;
 * nothing is printed here. endMessage chooses by the end's kind, and the stops that can come
 * midway also get howFar's account of the output files. That account and summaryMessage draw on
 * the same tally.
 */
#include "run/end_messages.h"

#include <cstring>

namespace vastor {
namespace {

std::string counted(long count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// How much of DOWNLOAD.TXT the two files hold: every record before the end,
// each in one of them; the record being scanned is in neither.
std::string howFar(const RunTally& tally) {
  // The flag is set only once both outputs are open, so an answer Y at the first key poll gets
  // this wording rather than counts of zero.
  if (!tally.filesOpened) return "before any file was opened";
  // With 5 found in the index, 2 in the list and 3 not found, this reads "the first 10 records of
  // DOWNLOAD.TXT (7 and 3)".
  return "DOWNLOAD.NEW and NOTFOUND.LST hold the first " +
         counted(tally.handled(), "record", "records") + " of DOWNLOAD.TXT (" +
         std::to_string(tally.foundInIndex + tally.foundInList) + " and " +
         std::to_string(tally.notFound) + ")";
}

}  // namespace

std::string signalName(int number) {
#ifndef _WIN32
  // The result has no prefix, "TERM" for SIGTERM; null, for a number without a name, falls through
  // to the numbered form.
  if (const char* abbreviation = ::sigabbrev_np(number))
    return std::string("SIG") + abbreviation;
#endif
  return "signal " + std::to_string(number);
}

std::string endMessage(const RunEnd& end, const RunTally& tally, const std::string& directory) {
  switch (end.kind) {
    case EndKind::normal:
      return {};
    case EndKind::noIndex:
      return "vastor: no index in " + directory +
             ": PATHLIST.IDX is missing or empty; build one there with "
             "'vastor-index build AREA...'";
    case EndKind::aborted:
      return "vastor: stopped by the answer Y to the abort question; " + howFar(tally);
    case EndKind::quiet:
      return "vastor: standard input ran out at a key poll; " + howFar(tally) +
             "; with nobody at the keyboard, run vastor --batch";
    case EndKind::breakKey:
      return "vastor: stopped by the break key at the abort question; " + howFar(tally);
    case EndKind::signal:
      return "vastor: ended by " + signalName(end.signal) + "; " + howFar(tally);
    case EndKind::busy:
      return "vastor: " + end.message;
  }
  return {};
}

std::string summaryMessage(const RunTally& tally) {
  return "vastor: " + counted(tally.read, "record", "records") + " read from DOWNLOAD.TXT; " +
         std::to_string(tally.foundInIndex + tally.foundInList) +
         " written to DOWNLOAD.NEW (" + std::to_string(tally.foundInIndex) +
         " found in the index, " + std::to_string(tally.foundInList) + " in the list), " +
         std::to_string(tally.notFound) + " to NOTFOUND.LST";
}

}  // namespace vastor
