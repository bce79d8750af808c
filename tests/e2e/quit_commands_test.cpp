// A quit or a restart while a one-shot core command runs: the shell does not exit from under it, and leaves
// none behind.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "backends.h"
#include "harness.h"

namespace shell::e2e {
namespace {

// Running, neither ended nor a zombie.
bool runs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

E2E_ON_EACH_BACKEND(QuitCommands);

TEST_P(QuitCommands, AQuitLetsAOneShotCommandThatStillRunsEndFirst) {
  Shell shell;
  // The notification poller's first run starts with the shell and now lasts a while.
  shell.set_core_behaviour({{"notify", {{"sleep_ms", 2000}}}});
  shell.start();
  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
  ASSERT_TRUE(eventually([&] { return !shell.core_runs("notify").empty(); }));
  const pid_t notify = shell.core_runs("notify").front().value("pid", 0);
  ASSERT_GT(notify, 1);
  ASSERT_TRUE(runs(notify)) << "the command ended before the quit";

  shell.request({{"op", "exit_requested"}});
  ASSERT_EQ(shell.wait_exit(), 0) << shell.stderr_text();
  EXPECT_FALSE(runs(notify)) << "the command outlived the shell";
}

// A command that never ends gets as long as the children had, and is then killed: neither the process that
// exits nor the next image of a restart is left with it.
TEST_P(QuitCommands, AOneShotCommandThatNeverEndsIsKilledBeforeTheProcessExitsOrRestarts) {
  const std::vector<std::string> ends = {"quit", "restart"};
  for (const auto& end : ends) {
    SCOPED_TRACE(end);
    Shell shell;
    shell.set_core_behaviour({{"notify", {{"sleep_ms", -1}}}});
    shell.start();
    ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
    ASSERT_TRUE(eventually([&] { return !shell.core_runs("notify").empty(); }));
    const pid_t notify = shell.core_runs("notify").front().value("pid", 0);
    ASSERT_GT(notify, 1);

    if (end == "quit") {
      shell.request({{"op", "exit_requested"}});
      ASSERT_EQ(shell.wait_exit(), 0) << shell.stderr_text();
    } else {
      ASSERT_EQ(shell.request({{"op", "invoke"},
                               {"cmd", "restart_app"},
                               {"args", Json::object()},
                               {"origin", shell.core_origin() + "/app/settings"}}),
                Json({{"ok", true}, {"value", nullptr}}));
      ASSERT_TRUE(shell.wait_log_count("ready", 2)) << shell.stderr_text();
    }
    EXPECT_TRUE(eventually([&] { return !runs(notify); }, 5s)) << "the command outlived the " << end;
  }
}

}  // namespace
}  // namespace shell::e2e
