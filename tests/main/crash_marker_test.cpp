/*
 * Checks install_panic_hook by running each fatal error in a forked child. The child must still
 * die by the expected signal, and the flag file given to the hook must then hold "panic"; a child
 * that returns normally must leave no file. Uncaught exceptions and std::terminate end in SIGABRT,
 * raised signals keep their own number, and stack overflows end in SIGSEGV.
 */
#include "main/crash_marker.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

#include "../support/temp_dir.h"

namespace shell::main {
namespace {
namespace fs = std::filesystem;

// Runs `die` in a child process with the hook installed; returns the child's wait status.
int run_dying_child(const fs::path& flag, const std::function<void()>& die) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    install_panic_hook(flag);
    // _exit after a normal return skips the exit handlers and gtest state the child copied from
    // the parent.
    die();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// Recurses until the stack runs out; the frames are kept alive so the compiler cannot fold the calls.
[[gnu::noinline]] std::size_t overflow_stack(volatile char* previous, std::size_t depth) {
  volatile char frame[1024];
  frame[0] = previous != nullptr ? previous[0] : 1;
  // The stack runs out long before this is reached, but the check keeps the compiler from proving
  // the recursion endless.
  if (depth == SIZE_MAX) return frame[0];
  return overflow_stack(frame, depth + 1) + frame[0];
}

struct FatalCase {
  const char* name;
  std::function<void()> die;
  int signal;
};

TEST(CrashMarker, FatalErrorsOnAnyThreadLeavePanicAndDieAsBefore) {
  const FatalCase cases[] = {
      {"exception on a worker thread", [] { std::thread([] { throw std::runtime_error("boom"); }).join(); },
       SIGABRT},
      {"terminate", [] { std::terminate(); }, SIGABRT},
      {"segmentation fault on a worker thread", [] { std::thread([] { ::raise(SIGSEGV); }).join(); },
       SIGSEGV},
      {"bus error", [] { ::raise(SIGBUS); }, SIGBUS},
      {"stack overflow on the main thread", [] { overflow_stack(nullptr, 0); }, SIGSEGV},
      {"stack overflow on a thread with a signal stack",
       [] {
         std::thread([] {
           // Without an alternate signal stack, a handler has no room to run once the thread's own
           // stack is used up.
           ensure_signal_stack();
           overflow_stack(nullptr, 0);
         }).join();
       },
       SIGSEGV},
  };
  for (const auto& c : cases) {
    shell::testing::TempDir dir;
    const fs::path flag = dir / "crash.flag";
    const int status = run_dying_child(flag, c.die);
    EXPECT_TRUE(WIFSIGNALED(status)) << c.name;
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), c.signal) << c.name;
    }
    EXPECT_EQ(shell::testing::read_text(flag), "panic") << c.name;
  }
}

TEST(CrashMarker, ANormalEndLeavesNoMarker) {
  shell::testing::TempDir dir;
  const fs::path flag = dir / "crash.flag";
  const int status = run_dying_child(flag, [] {});
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(fs::exists(flag));
}

}  // namespace
}  // namespace shell::main
