#include "run/program_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vastor {
namespace {

TEST(ProgramArguments, OnlyTheFirstArgumentCanBeTheProgramsOwn) {
  using Words = std::vector<std::string>;
  struct Case {
    Words arguments;
    bool help, version, batch;
    Words tail;
  };
  const std::vector<Case> cases = {
      {{}, false, false, false, {}},
      {{"EXTRA.LST"}, false, false, false, {"EXTRA.LST"}},
      {{"--help"}, true, false, false, {}},
      {{"--help", "x"}, true, false, false, {}},
      {{"--version"}, false, true, false, {}},
      {{"--batch"}, false, false, true, {}},
      {{"--batch", "EXTRA.LST"}, false, false, true, {"EXTRA.LST"}},
      {{"--batch", "/?"}, false, false, true, {"/?"}},
      // Only the exact first word counts; the rest are list names as before.
      {{"--batch", "--help"}, false, false, true, {"--help"}},
      {{"x", "--help"}, false, false, false, {"x", "--help"}},
      {{"-h"}, false, false, false, {"-h"}},
      {{"/help"}, false, false, false, {"/help"}},
      {{"--HELP"}, false, false, false, {"--HELP"}},
      {{" --batch"}, false, false, false, {" --batch"}},
  };
  for (const Case& c : cases) {
    const ProgramArguments read = readProgramArguments(c.arguments);
    SCOPED_TRACE(c.arguments.empty() ? std::string("(none)") : c.arguments.front());
    EXPECT_EQ(read.help, c.help);
    EXPECT_EQ(read.version, c.version);
    EXPECT_EQ(read.batch, c.batch);
    EXPECT_EQ(read.tailWords, c.tail);
  }
}

}  // namespace
}  // namespace vastor
