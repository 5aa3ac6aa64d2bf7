// How a run stops. Services raise numbered failures as exceptions carrying the
// place in the run's code that called them, with the texts and the report
// form that tell them. The other ends (the normal end, the abort answer, the
// quiet end, the break key, a signal) are thrown as RunEnd. The ending of a
// run (services/ending.h) catches both.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

namespace vastor {

#if defined(__cpp_lib_source_location)
using CallSite = std::source_location;
#else
// clang before 15 lacks the builtin that libstdc++'s std::source_location
// needs; the older builtins give the two facts a failure location uses.
class CallSite {
 public:
  static constexpr CallSite current(const char* file = __builtin_FILE(),
                                    unsigned line = __builtin_LINE()) noexcept {
    return CallSite(file, line);
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }

 private:
  constexpr CallSite(const char* file, unsigned line) : file_(file), line_(line) {}
  const char* file_;
  unsigned line_;
};
#endif
// How the three numberings relate:
//   number 1-255      a numbered failure, as the services raise it (the names
//                     below, raiseFailure) and as the tests name it;
//   0x1000 + number   its code: Failure::code and the key of its text
//                     (failureCode, failureNumber);
//   0x80xx            fixed texts of the report and the prompts, no failures;
//   0x98xx            start-up failures: the report shows no location.
using FailureCode = std::uint16_t;

constexpr FailureCode numberedFailures = 0x1000;
constexpr FailureCode failureCode(int number) {
  return static_cast<FailureCode>(numberedFailures + (number & 0xFF));
}
// The number of a numbered failure's code.
constexpr int failureNumber(FailureCode code) { return code - numberedFailures; }

// Fixed texts of the report and the prompts.
constexpr FailureCode textRedoFromStart = 0x8000;
constexpr FailureCode textHitAnyKey = 0x8007;
constexpr FailureCode textIn = 0x8008;
constexpr FailureCode textModule = 0x800B;
constexpr FailureCode textAtAddress = 0x800C;
constexpr FailureCode textBreak = 0x800D;
constexpr FailureCode firstStartupFailure = 0x9800;
constexpr FailureCode errorDuringInitialization = 0x9801;

// What the report on standard output leaves out and the sysop needs: the
// file the failing operation was on and the system's own error behind it.
struct Failure {
  FailureCode code;
  CallSite where;
  std::string file{};       // as the run named it (the list: its command tail); empty: none
  int error = 0;            // the errno behind the failure, 0 when there was none
  long recordLine = 0;      // a record's failure (62, or 5 for no name): the line it began on
  const char* reason = nullptr;  // what the service found, where no system error tells it
};

// Raises numbered failure `number` (1 to 255). Never returns.
[[noreturn]] void raiseFailure(int number, CallSite where = CallSite::current());
// The same, for a failure the system's error number `error` caused (0: none).
[[noreturn]] void raiseSystemFailure(int number, int error, CallSite where = CallSite::current());

// The numbered failures the program raises, by name.
constexpr int illegalFunctionCall = 5;
constexpr int outOfMemory = 7;
constexpr int outOfStringSpace = 14;
constexpr int internalError = 51;
constexpr int badFileNameOrNumber = 52;
constexpr int fileNotFound = 53;
constexpr int badFileMode = 54;
constexpr int fileAlreadyOpen = 55;
constexpr int deviceIoError = 57;
constexpr int diskFull = 61;
constexpr int inputPastEnd = 62;
constexpr int badRecordNumber = 63;
constexpr int badFileName = 64;
constexpr int tooManyFiles = 67;
constexpr int deviceUnavailable = 68;
constexpr int permissionDenied = 70;
constexpr int pathFileAccessError = 75;
constexpr int pathNotFound = 76;

// The text filed under a key; a numbered failure without an entry reads as
// "Unprintable error", any other missing key as the empty text.
std::string failureText(FailureCode code);
// "XXXX:YYYY": the code block of the run's source file and the line of the
// call, or 0000:0000 when the call did not come from the run.
std::string failureLocation(const CallSite& where);
// The report's bytes: CR LF, the text, the location part for keys below
// 0x9800, CR LF.
std::string failureReport(FailureCode code, const CallSite& where);
// The failure as one line for standard error, without its line end:
// "vastor: FILE: REASON (TEXT at XXXX:XXXX)", REASON the system's words for
// its error number or what the failure means; "vastor: TEXT at XXXX:XXXX"
// without a file. `shownFile` names the file in place of failure.file.
std::string failureMessage(const Failure& failure, std::string_view shownFile);
std::string failureMessage(const Failure& failure);

enum class EndKind {
  normal,     // the closing lines, or the help text
  noIndex,    // the missing-index notice and the closing lines
  aborted,    // the abort question answered Y
  quiet,      // a redirected standard input ran dry at a key poll
  breakKey,   // Ctrl+C or Ctrl+Break at a prompt
  signal,     // SIGTERM, SIGHUP, or SIGINT/SIGQUIT outside raw mode
  busy,       // another process works in the run's directory: nothing touched
};

struct RunEnd {
  EndKind kind;
  int signal = 0;
  // busy: the directory and who holds it, as standard error is told.
  std::string message = {};
};

[[noreturn]] void endRun(EndKind kind = EndKind::normal);
[[noreturn]] void quietEnd();
[[noreturn]] void breakRun();
[[noreturn]] void endBySignal(int signal);

}  // namespace vastor
