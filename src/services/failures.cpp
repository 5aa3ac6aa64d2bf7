/*
 * Throws the failures and run ends that stop a run, and turns a failure into the texts that tell
 * of it. The raise functions join a failure's code with its call site; failureText looks the code
 * up in one table, and failureLocation finds the call site's file in another. failureReport builds
 * the standard output form from these two, while failureMessage builds a single line and, when a
 * file is named, adds the reason.
 */
#include "services/failures.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

namespace vastor {
namespace {

// The trailing blank belongs to the report: with the leading blank of " at address " it puts two
// blanks after the name.
constexpr std::string_view moduleName = "ZAVADER ";

// Codes identify an entry, texts do not: 0x1007 and 0x9802 both read "Out of memory".
struct FailureEntry {
  FailureCode code;
  std::string_view text;
};

// Searched from the front, as the report has always done.
constexpr std::array failureTexts = {
    FailureEntry{0x1002, "Syntax error"},
    FailureEntry{0x1003, "RETURN without GOSUB"},
    FailureEntry{0x1004, "Out of DATA"},
    FailureEntry{0x1005, "Illegal function call"},
    FailureEntry{0x1006, "Overflow"},
    FailureEntry{0x1007, "Out of memory"},
    FailureEntry{0x1009, "Subscript out of range"},
    FailureEntry{0x100A, "Duplicate definition"},
    FailureEntry{0x100B, "Division by zero"},
    FailureEntry{0x100D, "Type mismatch"},
    FailureEntry{0x100E, "Out of string space"},
    FailureEntry{0x1010, "String formula too complex"},
    FailureEntry{0x1013, "No RESUME"},
    FailureEntry{0x1014, "RESUME without error"},
    FailureEntry{0x1018, "Device timeout"},
    FailureEntry{0x1019, "Device fault"},
    FailureEntry{0x101B, "Out of paper"},
    FailureEntry{0x1027, "CASE ELSE expected"},
    FailureEntry{0x1028, "Variable required"},
    FailureEntry{0x1032, "FIELD overflow"},
    FailureEntry{0x1033, "Internal error"},
    FailureEntry{0x1034, "Bad file name or number"},
    FailureEntry{0x1035, "File not found"},
    FailureEntry{0x1036, "Bad file mode"},
    FailureEntry{0x1037, "File already open"},
    FailureEntry{0x1038, "FIELD statement active"},
    FailureEntry{0x1039, "Device I/O error"},
    FailureEntry{0x103A, "File already exists"},
    FailureEntry{0x103B, "Bad record length"},
    FailureEntry{0x103D, "Disk full"},
    FailureEntry{0x103E, "Input past end of file"},
    FailureEntry{0x103F, "Bad record number"},
    FailureEntry{0x1040, "Bad file name"},
    FailureEntry{0x1043, "Too many files"},
    FailureEntry{0x1044, "Device unavailable"},
    FailureEntry{0x1045, "Communication-buffer overflow"},
    FailureEntry{0x1046, "Permission denied"},
    FailureEntry{0x1047, "Disk not ready"},
    FailureEntry{0x1048, "Disk-media error"},
    FailureEntry{0x1049, "Advanced feature unavailable"},
    FailureEntry{0x104A, "Rename across disks"},
    FailureEntry{0x104B, "Path/File access error"},
    FailureEntry{0x104C, "Path not found"},
    FailureEntry{0x10FF, "Unprintable error"},
    FailureEntry{0x8000, "Redo from start"},
    FailureEntry{0x8007, "Hit any key to return to system"},
    FailureEntry{0x8008, " in "},
    FailureEntry{0x800B, "module "},
    FailureEntry{0x800C, " at address "},
    FailureEntry{0x800D, "*Break*"},
    FailureEntry{0x9000, "String space corrupt"},
    FailureEntry{0x9007, "Out of stack space"},
    FailureEntry{0x9800, "Requires DOS 2.10 or later"},
    FailureEntry{0x9801, "Error during run-time initialization"},
    FailureEntry{0x9802, "Out of memory"},
    FailureEntry{0x9803, "DOS memory-arena error"},
    FailureEntry{0x9804, "Far heap corrupt"},
};

// Each source file of the run has a code block of its own, so a location
// tells which file and which line made the call that failed.
struct CodeBlock {
  // The tail of a source path, matched by endsWith, so the directory the build ran in does not
  // matter.
  std::string_view file;
  unsigned block;
};

// The line number goes into the second half of a location, so the distance between two blocks sets
// no limit on a file's length.
constexpr std::array codeBlocks = {
    CodeBlock{"run/driver.cpp", 0x1A00},
    CodeBlock{"run/index_file.cpp", 0x1A40},
    CodeBlock{"run/candidate_scan.cpp", 0x1A80},
    CodeBlock{"run/additional_list.cpp", 0x1AC0},
    CodeBlock{"run/output_files.cpp", 0x1B00},
    CodeBlock{"run/messages.cpp", 0x1B40},
};

// The size test has to come first: for a shorter text the subtraction would wrap and substr would
// throw.
bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The mask keeps the low 16 bits, so the result is four digits long: 300 gives "012C", and 65537
// gives "0001".
std::string hex4(unsigned value) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04X", value & 0xFFFFu);
  return digits;
}

// What a failure that no system error explains means for its file.
std::string meaningOf(const Failure& failure) {
  // A code outside the numbered range matches no case: 0x9801 becomes 0x8801 and falls to the
  // default, which repeats the failure's own text.
  switch (failureNumber(failure.code)) {
    case illegalFunctionCall:
      // Failure 5 has two meanings here, and a record line above 0 tells them apart.
      if (failure.recordLine > 0) {
        return "the record that begins on line " + std::to_string(failure.recordLine) +
               " has no file name";
      }
      return "a field or line is longer than a text can hold";
    case outOfMemory: return "no memory left for its channel";
    case badFileMode: return "the device cannot be used that way";
    case fileAlreadyOpen: return "the file is open already in this run";
    case diskFull: return "the disk took no more bytes";
    case inputPastEnd:
      if (failure.recordLine > 0) {
        return "the file ends inside the record that begins on line " +
               std::to_string(failure.recordLine);
      }
      return "the file ends inside a record";
    case badFileName: return "not a valid DOS file name";
    case deviceUnavailable: return "no such device or drive here";
    case pathNotFound: return "a directory of its path does not exist";
    default: return failureText(failure.code);
  }
}

}  // namespace

// The default for `where` is evaluated at the call, so it records the caller's place. A helper
// that raises on behalf of its own caller must pass that caller's `where` on, or the location will
// name the helper.
void raiseFailure(int number, CallSite where) {
  throw Failure{failureCode(number), where};
}

// The empty braces stand for `file`, which precedes `error` in Failure; the file name stays empty
// unless a later handler fills it in.
void raiseSystemFailure(int number, int error, CallSite where) {
  throw Failure{failureCode(number), where, {}, error};
}

std::string failureText(FailureCode code) {
  for (const FailureEntry& entry : failureTexts)
    if (entry.code == code) return std::string(entry.text);
  // Takes codes 0x1000 to 0x10FF that have no entry, such as 0x1011. The call goes one level deep
  // because 0x10FF has an entry; removing that entry would make the recursion endless.
  if ((code >> 8) == (numberedFailures >> 8)) return failureText(failureCode(0xFF));
  return {};
}

std::string failureLocation(const CallSite& where) {
  std::string_view file = where.file_name();
  for (const CodeBlock& entry : codeBlocks)
    if (endsWith(file, entry.file)) return hex4(entry.block) + ":" + hex4(where.line());
  return "0000:0000";
}

std::string failureReport(FailureCode code, const CallSite& where) {
  std::string report = "\r\n" + failureText(code);
  // The limit is 0x9800, so 0x9000 and 0x9007 still get a location. With 0x1035 from that same
  // call the report reads "File not found in module ZAVADER  at address 1A00:012C".
  if (code < firstStartupFailure) {
    report += failureText(textIn) + failureText(textModule) + std::string(moduleName) +
              failureText(textAtAddress) + failureLocation(where);
  }
  return report + "\r\n";
}

std::string failureMessage(const Failure& failure, std::string_view shownFile) {
  std::string text = failureText(failure.code);
  if (failure.code < firstStartupFailure) text += " at " + failureLocation(failure.where);
  // Without a file the reason is left out, even when the failure carries one.
  if (shownFile.empty()) return "vastor: " + text;
  const std::string reason =
      failure.reason != nullptr ? std::string(failure.reason)
      : failure.error != 0      ? std::string(std::strerror(failure.error))
                                : meaningOf(failure);
  return "vastor: " + std::string(shownFile) + ": " + reason + " (" + text + ")";
}

// An empty failure.file selects the short form.
std::string failureMessage(const Failure& failure) {
  return failureMessage(failure, failure.file);
}

// RunEnd shares no base with Failure, so a handler for Failure alone lets these ends pass through.
void endRun(EndKind kind) { throw RunEnd{kind}; }
void quietEnd() { throw RunEnd{EndKind::quiet}; }
void breakRun() { throw RunEnd{EndKind::breakKey}; }
// The signal number travels along because exitStatusFor adds it to 128: signal 15 gives status
// 143.
void endBySignal(int signal) { throw RunEnd{EndKind::signal, signal}; }

}  // namespace vastor
