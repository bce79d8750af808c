// Terminate signals the shell was started with ignored: SIGHUP under `nohup`, SIGINT for a background job of
// a non-interactive shell. They stay ignored, through a restart too, while SIGTERM still quits; the core's
// children start with every signal at its default all the same.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>

#include "backends.h"
#include "harness.h"

namespace shell::e2e {
namespace {

// Whether `pid` ignores `signal` now, as /proc shows its dispositions.
bool ignores(pid_t pid, int signal) {
  std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("SigIgn:")) continue;
    return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
  }
  return false;
}

E2E_ON_EACH_BACKEND(IgnoredSignals);

TEST_P(IgnoredSignals, ASignalIgnoredAtStartStaysIgnoredThroughARestartAndSigtermStillQuits) {
  for (const int signal : {SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    Shell shell;
    shell.set_core_behaviour(Json::object());
    shell.start({.ignored_signals = {signal}});
    ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
    ASSERT_TRUE(eventually([&] { return recorded_children(shell.data_dir()).size() >= 2; }));
    for (const pid_t child : recorded_children(shell.data_dir()))
      EXPECT_FALSE(ignores(child, signal)) << "child " << child << " inherited the ignored signal";

    for (int restarts = 0; restarts <= 1; ++restarts) {
      SCOPED_TRACE(restarts == 0 ? "first image" : "after a restart");
      ASSERT_TRUE(ignores(shell.pid(), signal)) << "the shell no longer ignores it";
      // Ignored, the signal is dropped as it is sent: nothing of it is left to arrive later.
      ASSERT_EQ(::kill(shell.pid(), signal), 0);
      Json state;
      EXPECT_TRUE(eventually([&] {
        state = shell.request({{"op", "state"}});
        return state["window"]["visible"] == true;
      })) << "it still answers and shows its window: "
          << state.dump();
      if (restarts == 1) break;
      const auto reply = shell.request({{"op", "invoke"},
                                        {"cmd", "restart_app"},
                                        {"args", Json::object()},
                                        {"origin", shell.core_origin() + "/"}});
      ASSERT_EQ(reply.value("ok", false), true) << reply.dump();
      ASSERT_TRUE(shell.wait_log_count("ready", 2)) << shell.stderr_text();
      shell.disconnect();
    }

    ::kill(shell.pid(), SIGTERM);
    EXPECT_EQ(shell.wait_exit(), 0) << shell.stderr_text();
    const auto lines = shell.log_lines();
    EXPECT_EQ(std::ranges::count(lines, "quit: выход по просьбе системы"), 1) << "only SIGTERM asked to quit";
    EXPECT_EQ(std::ranges::count(lines, "stopped"), 2) << "once for the restart, once for the quit";
  }
}

}  // namespace
}  // namespace shell::e2e
