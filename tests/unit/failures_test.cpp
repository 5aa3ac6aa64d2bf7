#include "services/failures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vastor {
namespace {

TEST(FailureTexts, NumberedFailuresAndFixedTexts) {
  struct Case {
    FailureCode code;
    std::string text;
  };
  const std::vector<Case> cases = {
      {0x1005, "Illegal function call"},   {0x1035, "File not found"},
      {0x103D, "Disk full"},               {0x103E, "Input past end of file"},
      {0x104B, "Path/File access error"},  {0x104C, "Path not found"},
      {0x10FF, "Unprintable error"},       {0x8000, "Redo from start"},
      {0x8007, "Hit any key to return to system"},
      {0x800D, "*Break*"},                 {0x9801, "Error during run-time initialization"},
      // Numbers the table does not hold read as "Unprintable error".
      {0x1001, "Unprintable error"},       {0x103C, "Unprintable error"},
      {0x10C8, "Unprintable error"},
  };
  for (const Case& c : cases) EXPECT_EQ(failureText(c.code), c.text) << std::hex << c.code;
}

TEST(FailureTexts, RaiseFailureCarriesNumberAndCallSite) {
  try {
    raiseFailure(53);
    FAIL() << "raiseFailure returned";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code, 0x1035);
    EXPECT_EQ(std::string(failure.where.file_name()).find("failures_test.cpp") !=
                  std::string::npos,
              true);
  }
}

TEST(FailureReport, NumberedFailureHasModuleAndLocation) {
  // Two blanks between the module name and "at": the name keeps its own.
  EXPECT_EQ(failureReport(0x1035, CallSite::current()),
            "\r\nFile not found in module ZAVADER  at address 0000:0000\r\n");
}

TEST(FailureReport, StartupFailureIsTextOnly) {
  EXPECT_EQ(failureReport(0x9800, CallSite::current()), "\r\nRequires DOS 2.10 or later\r\n");
}

TEST(FailureLocation, CallsOutsideTheRunShowZeros) {
  EXPECT_EQ(failureLocation(CallSite::current()), "0000:0000");
}

CallSite callInDriver();
CallSite callInIndexFile();
CallSite callInCandidateScan();
CallSite callInAdditionalList();
CallSite callInOutputFiles();
CallSite callInMessages();

// The code block of the calling file of run/, then the line of the call, in
// four upper-case hexadecimal digits each: the places below are calls made
// on line 0x2A of each file, and on line 0x1ABC of messages (see their #line).
TEST(FailureLocation, BlockOfTheRunFileThenTheLine) {
  EXPECT_EQ(failureLocation(callInDriver()), "1A00:002A");
  EXPECT_EQ(failureLocation(callInIndexFile()), "1A40:002A");
  EXPECT_EQ(failureLocation(callInCandidateScan()), "1A80:002A");
  EXPECT_EQ(failureLocation(callInAdditionalList()), "1AC0:002A");
  EXPECT_EQ(failureLocation(callInOutputFiles()), "1B00:002A");
  EXPECT_EQ(failureLocation(callInMessages()), "1B40:1ABC");
  EXPECT_EQ(failureReport(0x1035, callInMessages()),
            "\r\nFile not found in module ZAVADER  at address 1B40:1ABC\r\n");
}

// Calls as if made from the run's own files. Nothing after these may rely on
// __FILE__ or __LINE__.
#line 42 "src/run/driver.cpp"
CallSite callInDriver() { return CallSite::current(); }
#line 42 "src/run/index_file.cpp"
CallSite callInIndexFile() { return CallSite::current(); }
#line 42 "src/run/candidate_scan.cpp"
CallSite callInCandidateScan() { return CallSite::current(); }
#line 42 "/home/sysop/vastor/src/run/additional_list.cpp"
CallSite callInAdditionalList() { return CallSite::current(); }
#line 42 "run/output_files.cpp"
CallSite callInOutputFiles() { return CallSite::current(); }
#line 6844 "src/run/messages.cpp"
CallSite callInMessages() { return CallSite::current(); }

}  // namespace
}  // namespace vastor
