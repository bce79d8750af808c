// Terminate signals the shell was started with ignored: SIGHUP under `nohup`, SIGINT for a background job of
// a non-interactive shell. They stay ignored, through a restart too, while SIGTERM still quits; the core's
// children start with every signal at its default all the same.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "backends.h"
#include "desktop_session.h"
#include "harness.h"

namespace shell::e2e {
namespace {

// Whether `signal` is in the set `field` ("SigIgn", "SigBlk", "ShdPnd") of /proc/<pid>/status now.
bool in_signal_set(pid_t pid, const std::string& field, int signal) {
  std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with(field + ":")) continue;
    return (std::stoull(line.substr(field.size() + 1), nullptr, 16) >> (signal - 1) & 1) != 0;
  }
  return false;
}

bool ignores(pid_t pid, int signal) { return in_signal_set(pid, "SigIgn", signal); }

// The web view's helper processes below `shell` (WebKit's web and network processes), once both run.
std::vector<pid_t> web_helpers(pid_t shell) {
  std::vector<pid_t> helpers;
  for (const pid_t pid : descendants(shell))
    if (command_name(pid).starts_with("WebKit")) helpers.push_back(pid);
  return helpers;
}

// Starts the shell on the stand-in core with `signal` ignored, as `nohup` leaves SIGHUP, until it is ready.
void start_ignoring(Shell& shell, int signal) {
  shell.set_core_behaviour(Json::object());
  shell.start({.ignored_signals = {signal}});
  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
}

E2E_ON_EACH_BACKEND(IgnoredSignals);

TEST_P(IgnoredSignals, ASignalIgnoredAtStartStaysIgnoredThroughARestartAndSigtermStillQuits) {
  for (const int signal : {SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    Shell shell;
    ASSERT_NO_FATAL_FAILURE(start_ignoring(shell, signal));
    ASSERT_TRUE(eventually([&] { return recorded_children(shell.data_dir()).size() >= 2; }));
    for (const pid_t child : recorded_children(shell.data_dir()))
      EXPECT_FALSE(ignores(child, signal)) << "child " << child << " inherited the ignored signal";

    for (int restarts = 0; restarts <= 1; ++restarts) {
      SCOPED_TRACE(restarts == 0 ? "first image" : "after a restart");
      ASSERT_TRUE(ignores(shell.pid(), signal)) << "the shell no longer ignores it";
      // Ignored (and held), the signal reaches no handler: nothing of it arrives later.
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

// The group signal (a closed terminal's SIGHUP to its jobs, Ctrl-C to a background job of a script) reaches
// the web view's helpers, which share the shell's group and are started with every disposition at its
// default: they hold it unhandled instead of ending, and the page is not lost.
TEST_P(IgnoredSignals, TheWebViewsHelpersHoldTheGroupSignalTheShellIgnores) {
  if (backend() == Backend::headless) GTEST_SKIP() << "the headless backend starts no web view helpers";
  for (const int signal : {SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    Shell shell;
    ASSERT_NO_FATAL_FAILURE(start_ignoring(shell, signal));
    std::vector<pid_t> helpers;
    ASSERT_TRUE(eventually([&] { return (helpers = web_helpers(shell.pid())).size() >= 2; }))
        << "helpers: " << helpers.size();

    ASSERT_EQ(::kill(-shell.pid(), signal), 0);
    for (const pid_t helper : helpers) {
      EXPECT_TRUE(in_signal_set(helper, "SigBlk", signal)) << command_name(helper) << " does not hold it";
      EXPECT_TRUE(in_signal_set(helper, "ShdPnd", signal)) << command_name(helper) << " did not receive it";
      EXPECT_TRUE(alive(helper)) << helper;
    }
    const auto reply = shell.request({{"op", "eval"}, {"js", "1 + 1"}, {"window", "main"}});
    EXPECT_EQ(reply.value("value", Json()), 2) << reply.dump();
    for (const auto& event : shell.trace()) EXPECT_NE(event.value("ev", ""), "window.web_process_ended");

    ::kill(shell.pid(), SIGTERM);
    EXPECT_EQ(shell.wait_exit(), 0) << shell.stderr_text();
  }
}

}  // namespace
}  // namespace shell::e2e
