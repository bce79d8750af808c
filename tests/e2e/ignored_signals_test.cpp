// Terminate signals the shell was started with ignored: SIGHUP under `nohup`, SIGINT for a background job of
// a non-interactive shell. They stay ignored, through a restart too, while SIGTERM still quits; the core's
// children start with every signal at its default all the same, and the programs the shell opens with the
// signal mask it was started with.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "backends.h"
#include "desktop_session.h"
#include "harness.h"

namespace shell::e2e {
namespace {

namespace fs = std::filesystem;

// The line `field` ("SigIgn", "SigBlk", "ShdPnd") of a /proc/<pid>/status text; empty when it has none.
std::string status_line(const std::string& status_text, const std::string& field) {
  std::istringstream status(status_text);
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field + ":")) return line;
  return {};
}

// Whether `signal` is in the set `field` of a /proc/<pid>/status text.
bool in_signal_set(const std::string& status_text, const std::string& field, int signal) {
  const std::string line = status_line(status_text, field);
  if (line.empty()) return false;
  return (std::stoull(line.substr(field.size() + 1), nullptr, 16) >> (signal - 1) & 1) != 0;
}

// The same of /proc/<pid>/status now.
bool in_signal_set(pid_t pid, const std::string& field, int signal) {
  return in_signal_set(read_file("/proc/" + std::to_string(pid) + "/status"), field, signal);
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

// Restarts the shell from its page and waits until the restarted image is ready.
void restart_app(Shell& shell) {
  const auto reply = shell.request({{"op", "invoke"},
                                    {"cmd", "restart_app"},
                                    {"args", Json::object()},
                                    {"origin", shell.core_origin() + "/"}});
  ASSERT_EQ(reply.value("ok", false), true) << reply.dump();
  ASSERT_TRUE(shell.wait_log_count("ready", 2)) << shell.stderr_text();
  shell.disconnect();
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
      ASSERT_NO_FATAL_FAILURE(restart_app(shell));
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

// Makes a program of the test's own the desktop's default handler of https addresses (in the shell's
// XDG_DATA_HOME and XDG_CONFIG_HOME): a bash script that writes its /proc status to `status_file`, and the
// status of a program it starts to `status_file` + ".child" (each whole, by a rename; the child's first).
// bash, not /bin/sh: dash empties its signal mask as it starts, bash keeps the one it was started with.
void register_status_writer(const Shell& shell, const fs::path& status_file) {
  const fs::path home = shell.root() / "home";
  const fs::path program = shell.root() / "write-status.sh";
  // Copies a status text to `to` whole: a reader finds the file complete or not at all.
  const auto copy = [](const std::string& from, const fs::path& to) {
    const std::string part = "'" + to.string() + ".part'";
    return "cat " + from + " > " + part + " && mv " + part + " '" + to.string() + "'\n";
  };
  write_text(program, "#!/bin/bash\n" + copy("/proc/self/status", status_file.string() + ".child") +
                          copy("/proc/$$/status", status_file));
  fs::permissions(program, fs::perms::owner_all);
  fs::create_directories(home / ".local/share/applications");
  write_text(home / ".local/share/applications/status-writer.desktop",
             "[Desktop Entry]\nType=Application\nName=Status writer\nExec=" + program.string() +
                 " %u\nMimeType=x-scheme-handler/https;\n");
  fs::create_directories(home / ".config");
  write_text(home / ".config/mimeapps.list",
             "[Default Applications]\nx-scheme-handler/https=status-writer.desktop\n");
}

// A program the shell opens (open_external, GIO's default handler on the desktop) starts with the mask the
// shell was started with, not with the signal the shell holds: a SIGHUP or SIGINT handler of its own runs,
// and so does one of what it starts in turn. After a restart too: the new image was started with the first
// one's mask.
TEST_P(IgnoredSignals, ProgramsTheShellOpensStartWithTheMaskItWasStartedWith) {
  if (backend() == Backend::headless)
    GTEST_SKIP() << "the headless backend records what it opens, opens nothing";
  for (const int signal : {SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    Shell shell;
    const fs::path status_file = shell.root() / "opened-status.txt";
    register_status_writer(shell, status_file);
    ASSERT_NO_FATAL_FAILURE(start_ignoring(shell, signal));
    ASSERT_TRUE(in_signal_set(shell.pid(), "SigBlk", signal)) << "the shell itself holds it";

    for (int restarts = 0; restarts <= 1; ++restarts) {
      SCOPED_TRACE(restarts == 0 ? "first image" : "after a restart");
      const auto opened = shell.request({{"op", "invoke"},
                                         {"cmd", "open_external"},
                                         {"args", {{"url", "https://example.org/status"}}},
                                         {"origin", shell.core_origin() + "/"}});
      ASSERT_EQ(opened.value("ok", false), true) << opened.dump();
      std::string status;
      ASSERT_TRUE(eventually([&] { return !(status = read_file(status_file)).empty(); }))
          << shell.stderr_text();
      EXPECT_FALSE(in_signal_set(status, "SigBlk", signal))
          << "the opened program holds it: " << status_line(status, "SigBlk");
      const std::string child_status = read_file(status_file.string() + ".child");
      ASSERT_FALSE(child_status.empty());
      EXPECT_FALSE(in_signal_set(child_status, "SigBlk", signal))
          << "what it starts holds it: " << status_line(child_status, "SigBlk");
      fs::remove(status_file);
      if (restarts == 1) break;
      ASSERT_NO_FATAL_FAILURE(restart_app(shell));
      ASSERT_TRUE(in_signal_set(shell.pid(), "SigBlk", signal)) << "the restarted shell holds it again";
    }

    ::kill(shell.pid(), SIGTERM);
    EXPECT_EQ(shell.wait_exit(), 0) << shell.stderr_text();
  }
}

}  // namespace
}  // namespace shell::e2e
