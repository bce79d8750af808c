// A shell killed between starting a child and recording it in children.pid.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <set>

#include "backends.h"
#include "config/embedded_config.h"
#include "harness.h"

namespace shell::e2e {
namespace {
namespace fs = std::filesystem;

// This process's children, but those in `own` (the private desktop's X server and bus, started before).
std::set<pid_t> children_but(const std::set<pid_t>& own) {
  std::set<pid_t> found;
  for (const pid_t pid : children_of_this_process())
    if (!own.contains(pid)) found.insert(pid);
  return found;
}

// Makes this process the reaper of its descendants' orphans; true once no descendant is left but `own`.
bool no_descendant_left(const std::set<pid_t>& own, std::chrono::milliseconds deadline) {
  return eventually(
      [&] {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        return children_but(own).empty();
      },
      deadline);
}

// True once every descendant left but `own` is one that children.pid lists.
bool no_descendant_left_but_recorded(const Shell& shell, const std::set<pid_t>& own,
                                     std::chrono::milliseconds deadline) {
  return eventually(
      [&] {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        const std::string recorded = read_file(shell.data_dir() / "children.pid");
        for (const pid_t pid : children_but(own))
          if (recorded.find(" " + std::to_string(pid) + " ") == std::string::npos) return false;
        return true;
      },
      deadline);
}

E2E_ON_EACH_BACKEND(SpawnRecord);

TEST_P(SpawnRecord, AKillBetweenStartAndRecordLeavesNoChildAfterTheNextStart) {
  SKIP_ON_DESKTOP_GAP(desktop_gap::WEB_HELPERS);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  const auto own = children_but({});
  Shell shell;
  // A data directory where a start without the test override finds it too, so that the next start is an
  // ordinary one that stops what children.pid lists.
  const fs::path data = shell.root() / "home" / ".local" / "share" / config::embedded_config().identifier;
  fs::create_directories(data);
  shell.start({.env = {{"BREVANTO_DESKTOP_TEST_DIE_BEFORE_RECORD", "serve"}}, .data_dir = data});
  shell.set_core_behaviour(Json::object());
  ASSERT_EQ(shell.wait_exit(60s), -SIGKILL) << shell.stderr_text();
  // The child waited for its record and went with the shell, without running the core.
  EXPECT_TRUE(no_descendant_left_but_recorded(shell, own, 30s));
  EXPECT_TRUE(shell.core_runs("serve").empty());

  shell.start({.env = {{"BREVANTO_DESKTOP_DATA_DIR", UNSET_ENV}}});
  ASSERT_TRUE(shell.wait_log("ready", 60s)) << shell.stderr_text();
  shell.request({{"op", "exit_requested"}});
  ASSERT_EQ(shell.wait_exit(60s), 0) << shell.stderr_text();
  EXPECT_TRUE(no_descendant_left(own, 30s)) << "a child outlived both starts";
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace shell::e2e
