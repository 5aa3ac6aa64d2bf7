/*
 * Decodes an index once, turns each stored name into the form the run sees, and then plays through
 * the run's search to find where it goes wrong. Checker keeps the decoded index and the names in
 * step by record number, and its checks append to one shared list of findings. The head comes
 * first, because an empty file ends the work there; then the letter starts, then each record's own
 * bucket. The early-stop check needs the bucket results, since it reports just the records that
 * are otherwise reachable. A final stable sort puts the findings in file order.
 */
#include "index_tool/index_check.h"

#include <algorithm>
#include <map>

#include "index_tool/index_layout.h"
#include "index_tool/shown_bytes.h"
#include "services/dos_names.h"

namespace vastor::index_tool {
namespace {

// The stretch of records, both ends included, that the run searches for a
// name whose upper-cased first byte is `code`.
struct Bucket {
  int first;
  int last;
};

// The end of a letter's bucket is the next letter's start less one. With starts[3] = 10 and
// starts[4] = 14, code 67 ('C') gives records 10 to 13; with both at 10 it gives 10 to 9, an empty
// bucket. Codes above 'Z' share the last branch with 'Z', which has no next start and so ends at
// the record count.
Bucket bucketFor(const IndexContents& index, int code) {
  const auto& starts = index.starts;
  if (code < 'A') return {0, starts[1]};  // one record further than a letter's
  if (code < 'Z') return {starts[code - 64], starts[code - 63] - 1};
  return {starts[26], index.count - 1};
}

std::string bucketName(int code) {
  if (code < 'A') return "names below A";
  if (code < 'Z') return std::string(1, static_cast<char>(code));
  return "Z and above";
}

// The result is unsigned so that bytes from 128 up compare above the letters, not as negative
// numbers.
unsigned char upperByte(char byte) { return static_cast<unsigned char>(upperBytes({&byte, 1})[0]); }

// The scan's second key: the name's second character, or its only one.
unsigned char secondKey(std::string_view name) { return upperByte(name[name.size() > 1 ? 1 : 0]); }

std::string letterName(int letter) { return std::string(1, static_cast<char>(64 + letter)); }

class Checker {
 public:
  explicit Checker(std::string_view bytes) : index_(readIndex(bytes)) {
    // names_[r] belongs to index_.records[r]; the other methods rely on the two having the same
    // numbering.
    for (const IndexRecord& record : index_.records) names_.push_back(displayName(record.storedName));
  }

  std::vector<Finding> run() {
    checkHead();
    if (index_.length == 0) return findings_;
    checkStarts();
    std::vector<bool> reachable(names_.size(), true);
    for (int r = 0; r < recordsPresent(); ++r) reachable[r] = checkName(r);
    for (int letter = 1; letter <= 26; ++letter) checkEarlyStop(letter, reachable);
    checkDuplicates();
    // Stable, so that findings on one record keep the order of the checks. Head findings carry -1
    // and therefore come before record 0.
    std::stable_sort(findings_.begin(), findings_.end(),
                     [](const Finding& a, const Finding& b) { return a.record < b.record; });
    return findings_;
  }

 private:
  // Counts the records that were decoded, which may differ from the count the head claims; loops
  // over names_ use this one.
  int recordsPresent() const { return static_cast<int>(names_.size()); }

  void head(std::string text) { findings_.push_back({-1, "head: " + text}); }

  void record(int number, const std::string& text) {
    findings_.push_back({number, "record " + std::to_string(number) + " (" +
                                     shownBytes(names_[number]) + "): " + text});
  }

  void checkHead() {
    const std::size_t length = index_.length;
    if (length == 0) {
      findings_.push_back({-1, "the file is empty: the run reports a missing index"});
      return;
    }
    if (length < headReadSize)
      head("the file has " + std::to_string(length) + " bytes, fewer than the " +
           std::to_string(headReadSize) + " the run reads; the missing values read as 0");
    const int count = index_.count;
    // Leaving here keeps a negative count out of the unsigned arithmetic below, where it would
    // turn into a huge size.
    if (count < 0) {
      head("the record count " + std::to_string(count) + " is negative");
      return;
    }
    const std::size_t end = headSize + recordSize * static_cast<std::size_t>(count);
    if (count > 0 && end > length) {
      // A file shorter than the head would wrap around in the unsigned subtraction, so its body
      // counts as 0 bytes.
      const std::size_t body = length > headSize ? length - headSize : 0;
      std::string text = "the record count " + std::to_string(count) +
                         " reaches beyond the end of the file, which holds " +
                         std::to_string(body / recordSize) + " records";
      if (body % recordSize != 0)
        text += " and " + std::to_string(body % recordSize) + " bytes of another";
      head(text);
    }
    if (length > std::max(end, headSize))
      head(std::to_string(length - end) + " bytes after the last record");
  }

  void checkStarts() {
    for (int letter = 1; letter <= 26; ++letter) {
      const int start = index_.starts[letter];
      const std::string name = "the start of " + letterName(letter) + " (" + std::to_string(start) + ")";
      // A start equal to the record count passes: it is how a letter without records at the end of
      // the index looks. With a negative count the upper limit means nothing and is not tested.
      if (start < 0) head(name + " is negative");
      else if (index_.count >= 0 && start > index_.count)
        head(name + " lies beyond the record count " + std::to_string(index_.count));
      if (letter > 1 && start < index_.starts[letter - 1])
        head(name + " is smaller than the start of " + letterName(letter - 1) + " (" +
             std::to_string(index_.starts[letter - 1]) + ")");
    }
  }

  // Whether the run's search for the record's own name can reach it at all.
  bool checkName(int number) {
    // The tests run from the name itself to its place, and the first that fails gives the record
    // its one finding from here. False also keeps checkEarlyStop from reporting the same record
    // again.
    const std::string& name = names_[number];
    if (std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
      record(number, "lower-case letters, which never match a download name");
      return false;
    }
    // NUL is dropped from every field read and byte 26 ends the download
    // list; the name's field is trimmed of blanks.
    const std::size_t unheld = name.find_first_of(std::string_view("\0\x1a", 2));
    if (unheld != std::string::npos) {
      record(number, "holds the byte " + shownBytes(name.substr(unheld, 1)) +
                         ", which no download name can hold");
      return false;
    }
    if (name[0] == ' ') {
      record(number, "starts with a blank, which no download name does");
      return false;
    }
    const int code = upperByte(name[0]);
    const Bucket bucket = bucketFor(index_, code);
    // A name starting with C at record 14 fails when C's bucket is records 10 to 13, even though
    // the record itself is intact.
    if (number < bucket.first || number > bucket.last) {
      std::string where = bucket.first > bucket.last
                              ? "an empty bucket"
                              : "records " + std::to_string(bucket.first) + " to " +
                                    std::to_string(bucket.last);
      record(number, "outside the bucket of " + bucketName(code) + " (" + where + ")");
      return false;
    }
    return true;
  }

  // Within the bucket of a letter the scan stops at the first record whose
  // second key lies above the name's, before testing it for a match.
  void checkEarlyStop(int letter, const std::vector<bool>& reachable) {
    const Bucket bucket = bucketFor(index_, 64 + letter);
    // A negative start has the scan read the head's bytes as records, or
    // fail; its finding says so already.
    if (bucket.first < 0) return;
    const int first = bucket.first;
    // The starts and the count come from the file and may point past the records that are there,
    // so the end is cut to the last decoded one.
    const int last = std::min(bucket.last, recordsPresent() - 1);
    // Below every byte value, so the first record of a bucket is never taken for one behind a
    // stop.
    int highest = -1;
    for (int r = first; r <= last; ++r) {
      const unsigned char key = secondKey(names_[r]);
      // With second keys A, C, B the third record is reported: highest is 67 when key is 66.
      // Records of another letter in this bucket are not reported, but their keys still raise
      // highest, because the scan meets them too.
      if (reachable[r] && upperByte(names_[r][0]) == 64 + letter && highest > key)
        reportStop(first, r);
      highest = std::max(highest, static_cast<int>(key));
    }
  }

  void reportStop(int first, int number) {
    const std::string wanted = upperBytes(names_[number]);
    const unsigned char key = secondKey(wanted);
    // The loop below has no end test of its own. It relies on the caller having seen a higher key
    // between first and number, so stop ends up before number.
    int stop = first;
    while (secondKey(names_[stop]) <= key) ++stop;
    // A record before the stop that holds the name matches it just as well.
    for (int r = first; r < stop; ++r)
      if (names_[r].find(wanted) != std::string::npos) return;
    record(number, "the scan stops at record " + std::to_string(stop) + " (" +
                       shownBytes(names_[stop]) + ") and never reaches it: " +
                       shownBytes(std::string(1, static_cast<char>(secondKey(names_[stop])))) +
                       " lies above " + shownBytes(std::string(1, static_cast<char>(key))));
  }

  void checkDuplicates() {
    std::map<std::string, int> firstWithName;
    for (int r = 0; r < recordsPresent(); ++r) {
      // try_emplace leaves the first record number in place, so a name at records 2, 5 and 9 gives
      // findings for 5 and 9 that both point to 2.
      const auto [earlier, added] = firstWithName.try_emplace(names_[r], r);
      if (!added) record(r, "the same name as record " + std::to_string(earlier->second));
    }
  }

  IndexContents index_;
  std::vector<std::string> names_;
  std::vector<Finding> findings_;
};

}  // namespace

std::vector<Finding> checkIndex(std::string_view bytes) { return Checker(bytes).run(); }

}  // namespace vastor::index_tool
