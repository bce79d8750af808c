/*
 * Tests child spawning. spawn_gated_child starts a child that holds before exec until release()
 * gives the go-ahead. release() reports exec and working-directory failures as error texts.
 * shell_command builds a /bin/sh -c command in a new process group whose output goes to a log
 * file, and each test adjusts it. The tests check that a child whose parent dies before release
 * exits with SPAWN_GATE_CLOSED_EXIT without running its program. They also check that neither
 * spawn_child nor spawn_gated_child passes an inherited descriptor on to the child.
 */
#include "process/child_gate.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "core_fixture.h"
#include "process/child_process.h"

namespace shell::main {
namespace {
using namespace testing;
namespace fs = std::filesystem;

// The environment is copied from the test process.
process::ChildCommand shell_command(const fs::path& log, const std::string& script) {
  process::ChildCommand command;
  command.program = "/bin/sh";
  command.args = {"-c", script};
  command.env = process::current_environment();
  command.new_process_group = true;
  // A failure to attach the log is recorded as a test failure, but the command is still returned.
  EXPECT_TRUE(process::attach_log_output(command, log).has_value());
  return command;
}

// Orphans of this process's descendants become its children while it lives, so the test can reap them.
class Subreaper {
 public:
  // The destructor turns this off again so later tests do not collect stray orphans.
  Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

TEST(ChildGate, AChildWhoseParentDiesBeforeTheGoAheadExitsWithoutRunningItsProgram) {
  CoreFixture fixture;
  Subreaper subreaper;
  const fs::path marker = fixture.root() / "ran";
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  // The forked middle process spawns the gated child, sends its pid through the pipe and exits
  // without releasing it, leaving the child gated with a dead parent.
  const pid_t parent = ::fork();
  if (parent == 0) {
    auto child = process::spawn_gated_child(
        shell_command(fixture.data() / "log" / "x.log", "touch " + marker.string()));
    const pid_t pid = child ? child->pid() : -1;
    // -1 is sent when the spawn fails; the ASSERT_GT below catches it.
    [[maybe_unused]] const auto written = ::write(report[1], &pid, sizeof pid);
    ::_exit(0);  // dies as a kill would: nothing of this process runs on
  }
  ::close(report[1]);
  pid_t child = -1;
  // The write end is closed first so read returns end-of-file if the middle process dies without
  // writing.
  ASSERT_EQ(::read(report[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  ::close(report[0]);
  ASSERT_GT(child, 1);
  ASSERT_EQ(::waitpid(parent, nullptr, 0), parent);
  // As subreaper, the test inherits the orphan and can wait for it; 30s bounds that wait.
  ASSERT_TRUE(wait_until([&] { return process_ended(child); }, 30s)) << "the orphan waits on";
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == process::SPAWN_GATE_CLOSED_EXIT) << status;
  EXPECT_FALSE(fs::exists(marker));
}

// The missing marker before release proves the program has not yet run. Exec failure comes back
// from release() as the OS error text, and a missing working directory as the same text prefixed
// with the folder's path.
TEST(ChildGate, RunsTheProgramOnlyAfterTheGoAheadAndReportsWhatCouldNotBeExecuted) {
  struct Case {
    std::string name;
    fs::path program, working_dir;
    std::string error;  // empty: the program runs
  };
  CoreFixture fixture;
  const Case cases[] = {
      {"runs", "/bin/sh", "", ""},
      {"missing program", fixture.root() / "nothing", "", "No such file or directory (os error 2)"},
      {"missing directory", "/bin/sh", fixture.root() / "nowhere",
       "рабочая папка " + (fixture.root() / "nowhere").string() + ": No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    const fs::path marker = fixture.root() / "ran";
    fs::remove(marker);
    auto command = shell_command(fixture.data() / "log" / "x.log", "touch " + marker.string());
    command.program = c.program;
    command.working_dir = c.working_dir;
    auto child = process::spawn_gated_child(command);
    ASSERT_TRUE(child.has_value()) << c.name << ": " << child.error();
    EXPECT_FALSE(fs::exists(marker)) << c.name;
    // release() hands back the pid to wait on, or the error text.
    const auto released = child->release();
    if (!c.error.empty()) {
      ASSERT_FALSE(released.has_value()) << c.name;
      EXPECT_EQ(released.error(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(released.has_value()) << c.name << ": " << released.error();
    EXPECT_TRUE(process::exited_cleanly(process::wait_child(*released))) << c.name;
    EXPECT_TRUE(fs::exists(marker)) << c.name;
  }
}

// Each entry name under /proc/<pid>/fd is an open descriptor's number.
std::set<std::string> open_descriptors(pid_t pid) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    names.insert(entry.path().filename().string());
  return names;
}

TEST(SpawnedChildren, HoldNoDescriptorOfTheShellBesideTheirStandardStreams) {
  CoreFixture fixture;
  // As a launcher hands it over: without close-on-exec.
  // A high number, apart from the descriptors the program opens for itself while it starts.
  const int inherited = ::fcntl(STDIN_FILENO, F_DUPFD, 300);
  ASSERT_GE(inherited, 300);
  const auto command = [&] {
    auto sleep = shell_command(fixture.data() / "log" / "x.log", "");
    sleep.program = "/bin/sleep";
    sleep.args = {"60"};
    return sleep;
  };
  // Both paths yield a pid; the gated child is released at once so sleep runs.
  const auto plain = [&]() -> std::expected<pid_t, std::string> { return process::spawn_child(command()); };
  const auto gated = [&]() -> std::expected<pid_t, std::string> {
    auto child = process::spawn_gated_child(command());
    if (!child) return std::unexpected(child.error());
    return child->release();
  };
  for (const auto& [name, spawn] : {std::pair{"spawn_child", std::function(plain)},
                                    std::pair{"spawn_gated_child", std::function(gated)}}) {
    const auto pid = spawn();
    ASSERT_TRUE(pid.has_value()) << name << ": " << pid.error();
    const auto open = open_descriptors(*pid);
    // Descriptor 2 must be open, since stderr is attached to the log, while the inherited number
    // must not be.
    EXPECT_TRUE(open.contains("2")) << name;
    EXPECT_FALSE(open.contains(std::to_string(inherited))) << name;
    // The whole group is killed because the command asked for a new process group.
    process::signal_group(*pid, SIGKILL);
    (void)process::wait_child(*pid);
  }
  ::close(inherited);
}

}  // namespace
}  // namespace shell::main
