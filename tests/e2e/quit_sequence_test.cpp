// The quit sequence against the stand-in core: one shutdown however often it is asked for, the system's
// terminate request and signals, and a core that misbehaves while it stops.

#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include "backends.h"
#include "harness.h"

namespace shell::e2e {
namespace {

// Scales the shell's timed waits to 0.05 of their length, so stops that have to time out end
// quickly.
const std::map<std::string, std::string> FAST = {{"BREVANTO_DESKTOP_TIME_SCALE", "0.05"}};

// Signal 0 to the negative pgid only probes the whole process group, so a nonzero result means
// that no member, grandchildren included, is left.
bool group_gone(pid_t pgid) { return ::kill(-pgid, 0) != 0; }

E2E_ON_EACH_BACKEND(Quit);

TEST_P(Quit, QuitTwiceStartsOneShutdownAndLeavesNoChildBehind) {
  Shell shell;
  shell.set_core_behaviour(Json::object());
  shell.start({.env = FAST});
  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
  ASSERT_TRUE(eventually([&] { return !shell.core_runs("worker").empty(); }));
  shell.request({{"op", "exit_requested"}});
  // The second request comes straight after the first; counting the quit log line below shows it
  // starts no second shutdown.
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(), 0);
  int quits = 0;
  for (const auto& line : shell.log_lines()) quits += line == "quit: окно спрятано, останавливаю процессы";
  EXPECT_EQ(quits, 1);
  // Each recorded run is checked by its process group rather than its pid, so children that a run
  // spawned must be gone too.
  for (const auto& run : shell.core_records("runs"))
    EXPECT_TRUE(eventually([&] { return group_gone(run["pgid"].get<pid_t>()); })) << run.dump();
}

TEST_P(Quit, ASystemTerminateRequestIsAnsweredLaterThenNow) {
  Shell shell;
  // The worker ignores SIGTERM, so the shutdown that follows the "later" answer has to get past a
  // child that will not stop on request.
  shell.set_core_behaviour({{"worker", {{"ignore_term", true}}}});
  shell.start({.env = FAST});
  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
  ASSERT_TRUE(eventually([&] { return !shell.core_runs("worker").empty(); }));
  EXPECT_EQ(shell.request({{"op", "system_quit"}})["answer"], "later");
  EXPECT_TRUE(shell.wait_log("quit: выход по просьбе системы"));
  EXPECT_EQ(shell.wait_exit(), 0);
  EXPECT_TRUE(shell.wait_log("stopped"));
  for (const auto& run : shell.core_records("runs"))
    EXPECT_TRUE(eventually([&] { return group_gone(run["pgid"].get<pid_t>()); })) << run.dump();
}

TEST_P(Quit, EachTerminateSignalWhileTheCoreRunsStopsTheChildrenFirst) {
  // SIGHUP: the terminal that runs the shell was closed.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    // A fresh shell for each signal, since the signal ends it.
    Shell shell;
    shell.set_core_behaviour(Json::object());
    shell.start({.env = FAST});
    ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
    ASSERT_TRUE(eventually([&] { return !shell.core_runs("worker").empty(); }));
    ::kill(shell.pid(), signal);
    EXPECT_EQ(shell.wait_exit(), 0) << strsignal(signal);
    // The shell has already exited, so a zero wait only checks that the line was logged before the
    // exit.
    EXPECT_TRUE(shell.wait_log("quit: окно спрятано, останавливаю процессы", 0ms)) << strsignal(signal);
    EXPECT_TRUE(shell.wait_log("stopped", 0ms)) << strsignal(signal);
    for (const auto& run : shell.core_records("runs"))
      EXPECT_TRUE(eventually([&] { return group_gone(run["pgid"].get<pid_t>()); }))
          << strsignal(signal) << run.dump();
  }
}

TEST_P(Quit, AMisbehavingCoreNeverHangsTheQuitOrLeavesChildren) {
  const struct {
    const char* name;
    Json behaviour;
    // An empty string selects the other start condition: the test waits until the migration is
    // running instead of for a log line.
    const char* wait_for;  // a log line that shows the shell got past the start; empty: the migration runs
  } cases[] = {
      {"garbage from the migration",
       {{"migrate", {{"stdout", {"progress x y", "\t"}}, {"stdout_hex", "fffe0a70726f6772657373"}}}},
       "ready"},
      {"children that ignore SIGTERM and leave grandchildren",
       {{"serve", {{"ignore_term", true}, {"grandchild", true}}},
        {"worker",
         {{"ignore_term", true}, {"grandchild", true}, {"sleep_ms", -1}, {"stdout", Json::array()}}}},
       "ready"},
      {"a serve that dies at once", {{"serve", {{"exit", 1}}}}, "serve: порт не ответил за 30 с"},
      {"a migration that hangs", {{"migrate", {{"stdout", Json::array()}, {"sleep_ms", -1}}}}, ""},
  };
  for (const auto& c : cases) {
    Shell shell;
    shell.set_core_behaviour(c.behaviour);
    shell.start({.env = FAST});
    if (*c.wait_for != '\0')
      ASSERT_TRUE(shell.wait_log(c.wait_for)) << c.name << "\n" << shell.stderr_text();
    else
      ASSERT_TRUE(eventually([&] { return !shell.core_runs("migrate").empty(); })) << c.name;
    ::kill(shell.pid(), SIGTERM);
    // Only the hanging-migration case is empty; there the quit must still be pending after 500 ms,
    // and SIGKILL to each migration group is what lets it finish with exit code 0.
    if (*c.wait_for == '\0') {
      // A quit waits for a running migration; it ends once the migration does.
      EXPECT_FALSE(shell.wait_exit(500ms)) << c.name;
      for (const auto& run : shell.core_runs("migrate")) ::kill(-run["pgid"].get<pid_t>(), SIGKILL);
    }
    EXPECT_EQ(shell.wait_exit(), 0) << c.name;
    // Every case, however the core misbehaved, must leave all run groups empty.
    for (const auto& run : shell.core_records("runs"))
      EXPECT_TRUE(eventually([&] { return group_gone(run["pgid"].get<pid_t>()); })) << c.name << run.dump();
  }
}

}  // namespace
}  // namespace shell::e2e
