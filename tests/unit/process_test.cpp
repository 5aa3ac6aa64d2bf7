// The process's signals, each case in a child process of its own (the
// handlers and flags are per process): which signals end the run, which one
// the run ends by, those inherited as ignored, and how the process then ends.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vastor {
namespace {

namespace fs = std::filesystem;

// Runs `body` in a child and gives its wait status. The child ends with
// _exit(body's value) unless the body ends it otherwise.
int inChild(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

int exitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

TEST(ProcessSignals, EveryEndingSignalAsksTheRunToEndAndTheFirstOneCounts) {
  const std::vector<int> ending = {SIGTERM, SIGHUP,   SIGINT,    SIGQUIT, SIGUSR1,
                                   SIGUSR2, SIGALRM,  SIGVTALRM, SIGPROF, SIGXCPU,
                                   SIGSYS,  SIGTRAP,  SIGSTKFLT, SIGPWR,  SIGIO,
                                   SIGRTMIN, SIGRTMIN + 7, SIGRTMAX};
  for (int number : ending) {
    SCOPED_TRACE(number);
    const int status = inChild([number] {
      ProcessSignals::install();
      // qemu-user keeps the highest real-time signals for itself: where a
      // signal cannot be sent at all, there is nothing to end by.
      if (::raise(number) != 0) return 0;
      if (ProcessSignals::endingSignal() != number) return 1;
      // A second one during the ending changes nothing.
      ::raise(number == SIGUSR2 ? SIGUSR1 : SIGUSR2);
      return ProcessSignals::endingSignal() == number ? 0 : 2;
    });
    EXPECT_EQ(exitCode(status), 0);
  }
}

TEST(ProcessSignals, AFileSizeLimitSignalIsIgnoredSoTheWriteFails) {
  const int status = inChild([] {
    ProcessSignals::install();
    ::raise(SIGXFSZ);
    return ProcessSignals::endingSignal() == 0 ? 0 : 1;
  });
  EXPECT_EQ(exitCode(status), 0);
}

TEST(ProcessSignals, SignalsInheritedAsIgnoredStayIgnored) {
  for (int number : {SIGTERM, SIGUSR1, SIGALRM, SIGRTMIN}) {
    SCOPED_TRACE(number);
    const int status = inChild([number] {
      std::signal(number, SIG_IGN);
      ProcessSignals::install();
      ::raise(number);
      return ProcessSignals::endingSignal() == 0 ? 0 : 1;
    });
    EXPECT_EQ(exitCode(status), 0);
  }
}

TEST(ProcessSignals, TheProcessEndsByTheSignalThatEndedTheRunWithoutACore) {
  // Core files are allowed as far as the hard limit goes, in a directory
  // of the test's own; none may appear.
  std::string pattern = (fs::temp_directory_path() / "vastor-core-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path directory = pattern;
  for (int number : {SIGUSR1, SIGQUIT, SIGTERM, SIGXCPU}) {
    SCOPED_TRACE(number);
    const int status = inChild([number, &directory] {
      rlimit core{};
      ::getrlimit(RLIMIT_CORE, &core);
      core.rlim_cur = core.rlim_max;
      ::setrlimit(RLIMIT_CORE, &core);
      if (::chdir(directory.c_str()) != 0) return 90;
      ProcessSignals::install();
      // Blocked now, as it may be while the ending runs.
      sigset_t blocked;
      sigemptyset(&blocked);
      sigaddset(&blocked, number);
      ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
      ::raise(number);
      ::sigprocmask(SIG_UNBLOCK, &blocked, nullptr);
      ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
      return ProcessSignals::endProcess(128 + number) == 128 + number ? 91 : 92;
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << exitCode(status);
    EXPECT_EQ(WTERMSIG(status), number);
    EXPECT_FALSE(WCOREDUMP(status));
  }
  EXPECT_TRUE(fs::is_empty(directory));
  fs::remove_all(directory);

  // Any other status is the process's own: no signal, or not the one seen.
  const int failed = inChild([] {
    ProcessSignals::install();
    ::raise(SIGUSR1);
    return ProcessSignals::endProcess(1);
  });
  EXPECT_EQ(exitCode(failed), 1);
  const int other = inChild([] {
    ProcessSignals::install();
    return ProcessSignals::endProcess(128 + SIGTERM);
  });
  EXPECT_EQ(exitCode(other), 128 + SIGTERM);
}

}  // namespace
}  // namespace vastor
