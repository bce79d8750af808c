// Stopping this process's own children before a restart: they are signalled and reaped, and a number that
// no longer names one of them (its owner reaped it and another process took the number over) receives
// nothing.

#include "platform/linux/own_children.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

namespace shell::platform::linux {
namespace {

using namespace std::chrono_literals;

// Reads one value from the pipe, or 0 when it closes first.
pid_t read_pid(int fd) {
  pid_t pid = 0;
  std::size_t got = 0;
  while (got < sizeof pid) {
    const ssize_t n = ::read(fd, reinterpret_cast<char*>(&pid) + got, sizeof pid - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    got += static_cast<std::size_t>(n);
  }
  return pid;
}

// In a forked process: tells `ready` its pid, then waits until the test closes the pipe `release`.
[[noreturn]] void report_and_wait(int ready, const int release[2]) {
  ::close(release[1]);
  const pid_t self = ::getpid();
  [[maybe_unused]] const auto written = ::write(ready, &self, sizeof self);
  char byte;
  while (::read(release[0], &byte, 1) != 0) {
  }
  ::_exit(0);
}

// A child of this process, running once this returns; with `ignore_term`, SIGTERM does not end it.
pid_t start_child(bool ignore_term, const int release[2]) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (ignore_term) ::signal(SIGTERM, SIG_IGN);
    report_and_wait(ready[1], release);
  }
  ::close(ready[1]);
  read_pid(ready[0]);
  ::close(ready[0]);
  return pid;
}

// A process that is not a child of this one (its parent has ended), with every signal it can block blocked,
// so that a signal sent to it stays pending where it can be seen. Its pid.
pid_t start_stranger(const int release[2]) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return -1;
  const pid_t parent = ::fork();
  if (parent == 0) {
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    if (::fork() == 0) report_and_wait(ready[1], release);
    ::_exit(0);
  }
  ::close(ready[1]);
  const pid_t stranger = read_pid(ready[0]);
  ::close(ready[0]);
  ::waitpid(parent, nullptr, 0);
  return stranger;
}

// The signals pending for `pid` (its threads' and its own), as /proc shows them.
unsigned long long pending_signals(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  unsigned long long pending = 0;
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("SigPnd:") && !line.starts_with("ShdPnd:")) continue;
    std::istringstream value(line.substr(7));
    unsigned long long mask = 0;
    value >> std::hex >> mask;
    pending |= mask;
  }
  return pending;
}

bool reaped(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD;
}

TEST(OwnChildren, StopSignalsAndReapsTheChildrenAndNothingThatIsNotOneOfThem) {
  int release[2];
  ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
  const pid_t ends_on_term = start_child(false, release);
  const pid_t ignores_term = start_child(true, release);
  const pid_t stranger = start_stranger(release);
  ::close(release[0]);
  ASSERT_GT(ends_on_term, 0);
  ASSERT_GT(ignores_term, 0);
  ASSERT_GT(stranger, 0);

  stop_own_children({stranger, ends_on_term, ignores_term},
                    {.first_signal = SIGTERM, .grace = 200ms, .poll_step = 5ms, .last_signal = SIGKILL});

  EXPECT_TRUE(reaped(ends_on_term));
  EXPECT_TRUE(reaped(ignores_term)) << "killed at the end of the grace and reaped";
  EXPECT_EQ(::kill(stranger, 0), 0) << "the other process still runs";
  EXPECT_EQ(pending_signals(stranger), 0u) << "no signal reached the other process";
  ::close(release[1]);  // the stranger ends; its new parent reaps it
}

}  // namespace
}  // namespace shell::platform::linux
