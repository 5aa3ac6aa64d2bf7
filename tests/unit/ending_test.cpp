#include "services/ending.h"

#include <gtest/gtest.h>

#include "services/console.h"
#include "services/file_channels.h"
#include "support/fake_file_system.h"
#include "support/fake_keyboard.h"
#include "support/memory_streams.h"

namespace vastor {
namespace {

TEST(ExitStatus, EachEndHasItsOwn) {
  EXPECT_EQ(exitStatusFor(EndKind::normal), 0);
  EXPECT_EQ(exitStatusFor(EndKind::noIndex), 1);
  EXPECT_EQ(exitStatusFor(EndKind::aborted), 2);
  EXPECT_EQ(exitStatusFor(EndKind::quiet), 2);
  EXPECT_EQ(exitStatusFor(EndKind::breakKey), 130);
  EXPECT_EQ(exitStatusFor(EndKind::signal, 15), 143);
  EXPECT_EQ(exitStatusFor(EndKind::signal, 1), 129);
}

// The closing pause waits for somebody reading the console; with nobody at
// the keyboard (--batch) the report is the end. The fake keyboard throws
// should the pause wait on it.
TEST(Termination, NoClosingPauseWithNobodyAtTheKeyboard) {
  testing::FakeKeyboard keyboard;
  testing::MemoryOutput output;
  ConsoleParts parts;
  parts.inputIsConsole = true;
  parts.outputIsConsole = true;
  parts.keyboard = &keyboard;
  parts.output = &output;
  parts.nobodyAtKeyboard = true;
  Console console(parts);
  testing::FakeFileSystem files;
  FileChannels channels(files, &console);
  Termination ending(channels, console);
  EXPECT_EQ(ending.finish(Failure{0x1035, CallSite::current()}), 1);
  EXPECT_EQ(output.all(), failureReport(0x1035, CallSite::current()));
  EXPECT_EQ(ending.finish(RunEnd{EndKind::breakKey}), 130);
}


}  // namespace
}  // namespace vastor
