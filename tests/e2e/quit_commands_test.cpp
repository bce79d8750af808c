// A quit while a one-shot core command runs: the shell does not exit from under it.

#include <gtest/gtest.h>

#include <fstream>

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

}  // namespace
}  // namespace shell::e2e
