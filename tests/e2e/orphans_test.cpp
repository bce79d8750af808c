// A shell SIGKILLed while the core runs: the next ordinary start stops what the killed run left behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <fstream>
#include <set>

#include "backends.h"
#include "config/embedded_config.h"
#include "harness.h"

namespace shell::e2e {
namespace {
namespace fs = std::filesystem;

// This process's children other than the running shell: with this process as the subreaper, every process a
// killed shell left behind ends up among them.
std::set<pid_t> adopted(const Shell& shell) {
  std::set<pid_t> found = children_of_this_process();
  found.erase(shell.pid());
  return found;
}

// Reaps those of `pids` that have ended and returns the ones still running.
std::set<pid_t> still_running(std::set<pid_t>& pids) {
  std::erase_if(pids, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == pid; });
  return pids;
}

struct KillCase {
  const char* name;
  Json behaviour;
  const char* wait_for_file;  // in the data directory, before the kill
};

class ShellKill : public OnEachBackendWith<KillCase> {};

TEST_P(ShellKill, LeavesNoProcessOfTheKilledRunAfterTheNextStart) {
  SKIP_ON_DESKTOP_GAP(desktop_gap::WEB_HELPERS);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  Shell shell;
  // A data directory that an ordinary start finds as well: the next start is one a user would make, which
  // stops what children.pid lists.
  const fs::path data = shell.root() / "home" / ".local" / "share" / config::embedded_config().identifier;
  fs::create_directories(data);
  // In place before the first start, so that the first page server already has it.
  std::ofstream(data / "fake-core.json") << the_case().behaviour.dump();
  // Children this process had before (the private desktop's X server and bus) are none of the run's.
  const std::set<pid_t> before = adopted(shell);
  shell.start({.data_dir = data});
  ASSERT_TRUE(shell.wait_core_page()) << shell.stderr_text();
  ASSERT_TRUE(eventually([&] { return !shell.core_runs("worker").empty(); }));
  ASSERT_TRUE(eventually([&] { return fs::exists(data / the_case().wait_for_file); }));
  ::kill(shell.pid(), SIGKILL);
  ASSERT_EQ(shell.wait_exit(), -SIGKILL);
  std::set<pid_t> left = adopted(shell);
  for (const pid_t pid : before) left.erase(pid);
  ASSERT_FALSE(left.empty()) << "the killed run left nothing behind to stop";

  shell.start({.env = {{"BREVANTO_DESKTOP_DATA_DIR", UNSET_ENV}}});
  // Reaped while the start runs, so that what it stops is gone at once and not kept as a zombie.
  ASSERT_TRUE(eventually([&] {
    still_running(left);
    return shell.wait_log_count("ready", 2, 0ms);
  })) << shell.stderr_text();
  EXPECT_EQ(still_running(left), std::set<pid_t>{}) << "a process of the killed run outlived the next start";
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(), 0) << shell.stderr_text();
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellKill,
    ::testing::Combine(each_backend(),
                       ::testing::Values(KillCase{"CoreRunning", Json::object(), "fake-core-runs.jsonl"},
                                         // The page server and a process of its group ignore SIGTERM and need
                                         // the last signal.
                                         KillCase{"CoreWithAGrandchildIgnoringTerm",
                                                  {{"serve", {{"grandchild", true}, {"ignore_term", true}}}},
                                                  "fake-core-grandchildren.jsonl"})),
    backend_case_name<KillCase>([](const KillCase& c) { return std::string(c.name); }));

}  // namespace
}  // namespace shell::e2e
