#include "run/program_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vastor {
namespace {

TEST(ProgramArguments, OptionsInAnyOrderBeforeTheListName) {
  using Words = std::vector<std::string>;
  struct Case {
    Words arguments;
    bool help, version, batch, quiet, summary;
    std::string unknown;
    Words tail;
  };
  const std::vector<Case> cases = {
      {{}, false, false, false, false, false, "", {}},
      {{"EXTRA.LST"}, false, false, false, false, false, "", {"EXTRA.LST"}},
      {{"--help"}, true, false, false, false, false, "", {}},
      {{"--help", "x"}, true, false, false, false, false, "", {}},
      {{"--version"}, false, true, false, false, false, "", {}},
      {{"--batch"}, false, false, true, false, false, "", {}},
      {{"--batch", "EXTRA.LST"}, false, false, true, false, false, "", {"EXTRA.LST"}},
      {{"--batch", "/?"}, false, false, true, false, false, "", {"/?"}},
      // Options may come in any order and mix; --help acts where it stands.
      {{"--batch", "--help"}, true, false, true, false, false, "", {}},
      {{"--summary", "--batch", "X"}, false, false, true, false, true, "", {"X"}},
      {{"--quiet", "X"}, false, false, true, true, false, "", {"X"}},  // implies --batch
      {{"--help", "--bogus"}, true, false, false, false, false, "", {}},
      // Anything else with two dashes is a usage error, wherever it stands
      // among the options.
      {{"--verison"}, false, false, false, false, false, "--verison", {}},
      {{"--batch", "--bogus", "X"}, false, false, true, false, false, "--bogus", {}},
      {{"--HELP"}, false, false, false, false, false, "--HELP", {}},
      {{"--batch=yes"}, false, false, false, false, false, "--batch=yes", {}},
      {{"---"}, false, false, false, false, false, "---", {}},
      // "--" ends the options: what follows is the tail, dashes and all.
      {{"--", "--x"}, false, false, false, false, false, "", {"--x"}},
      {{"--batch", "--", "--help"}, false, false, true, false, false, "", {"--help"}},
      {{"--"}, false, false, false, false, false, "", {}},
      // The first word that is no option starts the tail: later words are the
      // list's name, as are one-dash words and DOS switches.
      {{"x", "--help"}, false, false, false, false, false, "", {"x", "--help"}},
      {{"x", "--bogus"}, false, false, false, false, false, "", {"x", "--bogus"}},
      {{"-h"}, false, false, false, false, false, "", {"-h"}},
      {{"-"}, false, false, false, false, false, "", {"-"}},
      {{"/help"}, false, false, false, false, false, "", {"/help"}},
      {{" --batch"}, false, false, false, false, false, "", {" --batch"}},
  };
  for (const Case& c : cases) {
    const ProgramArguments read = readProgramArguments(c.arguments);
    std::string shown;
    for (const std::string& word : c.arguments) shown += "[" + word + "]";
    SCOPED_TRACE(shown);
    EXPECT_EQ(read.help, c.help);
    EXPECT_EQ(read.version, c.version);
    EXPECT_EQ(read.batch, c.batch);
    EXPECT_EQ(read.quiet, c.quiet);
    EXPECT_EQ(read.summary, c.summary);
    EXPECT_EQ(read.unknownOption, c.unknown);
    EXPECT_EQ(read.tailWords, c.tail);
  }
}

TEST(ProgramArguments, UsageErrorNamesTheOptionAndTheHelp) {
  EXPECT_EQ(usageError("--verison"),
            "vastor: unknown option '--verison'\n"
            "Try 'vastor --help' for more information.\n");
}

}  // namespace
}  // namespace vastor
