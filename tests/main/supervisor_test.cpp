#include "core/supervisor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "../support/fake_clock.h"
#include "core/supervisor_pause.h"
#include "core_fixture.h"
#include "util/timing.h"

namespace shell::main {
namespace {
using namespace testing;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Pauses of a supervisor whose child fails at once every time, then once after a long run.
TEST(SupervisorPause, DoublesForQuickFailuresUpToAMinuteAndRestartsAtOneSecondAfterALongRun) {
  util::set_time_scale(1.0);
  // Eight runs of zero length follow: each pause comes from the current backoff, and the next
  // backoff comes from that pause.
  milliseconds backoff = util::CHILD_BACKOFF_FIRST;
  std::vector<long> pauses;
  for (int run = 0; run < 8; ++run) {
    // With a zero-length run the pause equals the backoff. next_backoff doubles it up to the cap,
    // so 32 s becomes 64 s and is held at 60 s, as the expected list shows.
    const auto pause = core::pause_after_run(backoff, seconds(0));
    pauses.push_back(std::chrono::duration_cast<seconds>(pause).count());
    backoff = core::next_backoff(pause);
  }
  EXPECT_EQ(pauses, (std::vector<long>{1, 2, 4, 8, 16, 32, 60, 60}));
  // A ten-minute run resets the pause to 1 s even after the backoff has reached 60 s. The next
  // quick failure then doubles it again, to 2 s.
  const auto after_long_run = core::pause_after_run(backoff, std::chrono::minutes(10));
  EXPECT_EQ(after_long_run, seconds(1));
  EXPECT_EQ(core::pause_after_run(core::next_backoff(after_long_run), seconds(0)), seconds(2));
  // A 60-second run is not long enough to reset the backoff, so 16 s stays 16 s.
  EXPECT_EQ(core::pause_after_run(seconds(16), seconds(60)), seconds(16));
}

// Each case raises the flags while the pause waits. The fake clock is moved only for the case that
// must end by elapsing.
TEST(SupervisorPause, EndsEarlyOnlyForQuittingAndForARestartOfServe) {
  util::set_time_scale(1.0);
  struct Case {
    bool watch_restart;
    bool restart;
    bool quit;
    milliseconds pause;
    core::PauseEnd end;
    bool restart_left;
  };
  // The flags are raised while the pause waits; a flag it does not watch leaves it to run to its end on the
  // clock. A pause that ignored a flag it watches would last until the clock moved on, which the test never
  // does then.
  const std::vector<Case> cases = {
      {true, true, false, seconds(60), core::PauseEnd::restart, false},
      {false, true, false, milliseconds(150), core::PauseEnd::elapsed, true},
      {true, false, true, seconds(60), core::PauseEnd::quitting, false},
      {false, false, true, seconds(60), core::PauseEnd::quitting, false},
  };
  // Every case gets a fresh context and clock, so a flag left set by one case cannot end the next
  // case's pause.
  for (const auto& c : cases) {
    state::CoreContext core;
    shell::testing::FakeClock clock;
    const auto start = clock.now();
    auto pause = std::async(std::launch::async,
                            [&] { return core::wait_pause(core, c.pause, c.watch_restart, clock); });
    // The flags are raised only after the pause is blocked on the clock. A flag raised earlier
    // would test the check before waiting, not the wake-up.
    clock.await_waiter();
    if (c.restart) core.restart_serve.store(true);
    if (c.quit) core.quitting.store(true);
    // The clock moves by exactly the pause length, so the pause's end has been reached when the
    // flag is unwatched.
    if (c.end == core::PauseEnd::elapsed) clock.advance(c.pause);
    // The 30 s is real time, a bound on a pause that ignored its flag.
    const bool ended = pause.wait_for(seconds(30)) == std::future_status::ready;
    if (!ended) core.quitting.store(true);  // releases the pause, so the test fails instead of hanging
    ASSERT_TRUE(ended);
    EXPECT_EQ(pause.get(), c.end);
    // A pause ended by a flag leaves the fake clock where it started, so the elapsed time is zero.
    EXPECT_EQ(clock.now() - start, c.end == core::PauseEnd::elapsed ? c.pause : milliseconds(0));
    // A pause that ends for restart_serve clears the flag. A pause that does not watch the flag
    // leaves it set for a supervisor that does.
    EXPECT_EQ(core.restart_serve.load(), c.restart_left);
  }
}

// The runs of `name` that the stand-in recorded.
std::vector<Json> runs_of(const CoreFixture& fixture, const std::string& name) {
  // Keeps the recorded runs whose first argument is `name`, in file order, which is the order they
  // started.
  std::vector<Json> runs;
  for (const auto& run : fixture.records("fake-core-runs.jsonl"))
    if (run["args"][0] == name) runs.push_back(run);
  return runs;
}

// Only app_crash events whose props are exactly {error_code: code} count; an event with any
// further property is not counted.
std::size_t crash_reports(const CoreFixture& fixture, const std::string& code) {
  std::size_t count = 0;
  for (const auto& event : fixture.records("fake-core-events.jsonl"))
    if (event["name"] == "app_crash" && event["props"] == Json{{"error_code", code}}) ++count;
  return count;
}

// In place of the interpreter: `serve` records its run the way the stand-in does and fails at once, in a
// moment even on a loaded machine; every other command (the crash reports) goes to the stand-in.
void use_quickly_failing_serve(const CoreFixture& fixture) {
  // The wrapper takes the second argument as the command. For serve it appends a run record with
  // its own pid and a nanosecond timestamp, then exits 1. For anything else it execs the
  // interpreter path it replaces, with all its arguments.
  const auto program = fixture.root() / "php-or-failing-serve";
  std::ofstream(program) << R"sh(#!/bin/sh
if [ "$2" = serve ]; then
  printf '{"args":["serve"],"pid":%s,"t_ns":%s}\n' $$ "$(date +%s%N)" >> "$BREVANTO_DATA_DIR/fake-core-runs.jsonl"
  exit 1
fi
exec ")sh" << fixture.core->php.string()
                         << R"sh(" "$@"
)sh";
  // owner_all includes execute, without which the supervisor could not start the script.
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  // This must come after the script was written: the script embeds the previous php path, and
  // reassigning first would make the wrapper exec itself.
  fixture.core->php = program;
}

TEST(Supervisor, RestartsAServeThatFailsAtOnceAfterDoublingPausesAndReportsEveryExit) {
  // A run counts as quick below a scaled minute (6 s), which a serve that fails at once never comes near;
  // the pauses then add up to 12.3 s.
  util::set_time_scale(0.1);
  CoreFixture fixture;
  fixture.behave(Json::object());
  use_quickly_failing_serve(fixture);
  // The supervisor runs on the real clock, so only the time scale shortens its pauses.
  std::thread supervisor(core::keep_core_process, fixture.core->slot("serve"), fixture.core,
                         std::ref(util::real_clock()));
  // The seven pauses add up to 12.3 s once scaled; the 240 s bound leaves room for a slow machine.
  const bool eight_runs = wait_until([&] { return runs_of(fixture, "serve").size() >= 8; }, seconds(240));
  const bool eight_reports =
      eight_runs && wait_until([&] { return crash_reports(fixture, "E_PROC_SERVE_EXIT") >= 8; });
  fixture.core->quitting.store(true);
  // The join comes before any ASSERT. An ASSERT that returned while the thread was still joinable
  // would end the process in std::thread's destructor.
  supervisor.join();
  ASSERT_TRUE(eight_runs);
  ASSERT_TRUE(eight_reports);
  const auto runs = runs_of(fixture, "serve");
  ASSERT_GE(runs.size(), 8u);
  // The seven gaps between the first eight runs, in seconds before scaling.
  const std::vector<long> pause_seconds = {1, 2, 4, 8, 16, 32, 60};
  for (std::size_t i = 0; i < pause_seconds.size(); ++i) {
    // Both timestamps come from the wrapper's `date`, so each gap covers one failure plus the
    // pause that followed it. For example, the 8 s pause at scale 0.1 needs a gap of at least
    // 800,000,000 ns.
    const std::int64_t gap_ns = runs[i + 1]["t_ns"].get<std::int64_t>() - runs[i]["t_ns"].get<std::int64_t>();
    EXPECT_GE(gap_ns, std::chrono::nanoseconds(util::scaled(seconds(pause_seconds[i]))).count())
        << "pause " << i;
  }
  // The wrapper's exit 1 appears in the log as Ok(Some(1)).
  EXPECT_GE(fixture.log_count("serve exit Ok(Some(1))"), 8u);
  // The first run's pid appears in exactly one start line, so each start is logged once.
  EXPECT_EQ(fixture.log_count("serve start pid=" + std::to_string(runs[0]["pid"].get<int>())), 1u);
}

// A clean exit with code 0 is logged but not reported. A non-zero code and a kill by signal 9,
// which logs as Ok(None), are both reported.
TEST(Supervisor, LogsEachEndAndReportsOnlyThoseOtherThanExitCodeZero) {
  struct Case {
    Json behaviour;
    std::string exit_line;
    bool reported;
  };
  const std::vector<Case> cases = {
      {{{"exit", 0}}, "worker exit Ok(Some(0))", false},
      {{{"exit", 2}}, "worker exit Ok(Some(2))", true},
      {{{"signal", 9}}, "worker exit Ok(None)", true},
  };
  util::set_time_scale(0.05);
  for (const auto& c : cases) {
    CoreFixture fixture;
    fixture.behave({{"worker", c.behaviour}});
    std::thread supervisor(core::keep_core_process, fixture.core->slot("worker"), fixture.core,
                           std::ref(util::real_clock()));
    // Three runs mean at least two ends have been handled, which the counts of two below rely on.
    const bool restarted = wait_until([&] { return runs_of(fixture, "worker").size() >= 3; });
    fixture.core->quitting.store(true);
    supervisor.join();
    ASSERT_TRUE(restarted);
    EXPECT_GE(fixture.log_count(c.exit_line), 2u) << c.exit_line;
    // The reported case waits with a deadline for its reports, while the unreported case checks
    // the count right away.
    if (c.reported)
      EXPECT_TRUE(wait_until([&] { return crash_reports(fixture, "E_PROC_WORKER_EXIT") >= 2; }))
          << c.exit_line;
    else
      EXPECT_EQ(crash_reports(fixture, "E_PROC_WORKER_EXIT"), 0u);
  }
}

TEST(Supervisor, LogsAFailedStartAndTriesAgain) {
  util::set_time_scale(0.01);
  CoreFixture fixture;
  // A directory where serve's log file belongs makes every spawn fail with EISDIR.
  std::filesystem::create_directories(fixture.data() / "log" / "serve.log");
  std::thread supervisor(core::keep_core_process, fixture.core->slot("serve"), fixture.core,
                         std::ref(util::real_clock()));
  const bool retried =
      wait_until([&] { return fixture.log_count("serve spawn error: Is a directory (os error 21)") >= 2; });
  fixture.core->quitting.store(true);
  supervisor.join();
  EXPECT_TRUE(retried);
  // A failed spawn leaves no pid in the slot.
  EXPECT_FALSE(fixture.core->slot("serve")->pid.has_value());
}

TEST(Supervisor, ServesTheCoresPagesOnItsPortWhileRunningAndForgetsTheChildAfterItsEnd) {
  util::set_time_scale(0.01);
  CoreFixture fixture;
  std::thread supervisor(core::keep_core_process, fixture.core->slot("serve"), fixture.core,
                         std::ref(util::real_clock()));
  const auto slot = fixture.core->slot("serve");
  // The pid is read under the slot's mutex because the supervisor thread writes it.
  const auto running_pid = [&]() -> std::optional<pid_t> {
    std::lock_guard lock(slot->mutex);
    return slot->pid;
  };
  ASSERT_TRUE(wait_until([&] { return running_pid().has_value(); }));
  const pid_t pid = *running_pid();
  const auto port = fixture.core->port;
  const std::string token_header = "X-Brevanto-Shell: " + fixture.core->shell_token;
  // Waits until the child's server answers at all before checking its pages.
  ASSERT_TRUE(wait_until([&] { return !http_get(port, "/").empty(); }));
  EXPECT_NE(http_get(port, "/").find("<title>Brevanto</title>"), std::string::npos);
  // Only a request that carries the shell token gets the status. A request with no token or a
  // wrong one gets a 403.
  EXPECT_NE(http_get(port, "/app/shell/status", {token_header}).find("\"percent\":100"), std::string::npos);
  EXPECT_NE(http_get(port, "/app/shell/status").find(" 403 "), std::string::npos);
  EXPECT_NE(http_get(port, "/app/shell/status", {"X-Brevanto-Shell: guessed"}).find(" 403 "),
            std::string::npos);
  // children.pid holds one line per live child: its name, pid and program path.
  EXPECT_EQ(read_text(fixture.data() / "children.pid"),
            "serve " + std::to_string(pid) + " " + fixture.core->php.string() + "\n");
  // quitting is raised before the SIGTERM, so the supervisor sees it when the child ends and does
  // not start it again.
  fixture.core->quitting.store(true);
  ::kill(pid, SIGTERM);
  supervisor.join();
  EXPECT_FALSE(running_pid().has_value());
  // The file is emptied once the child has ended.
  EXPECT_EQ(read_text(fixture.data() / "children.pid"), "");
  EXPECT_EQ(fixture.log_count("serve exit Ok(None)"), 1u);
  // Unlike the signal case in the test above, an end while quitting is expected to send no crash
  // report.
  EXPECT_EQ(crash_reports(fixture, "E_PROC_SERVE_EXIT"), 0u);
}

}  // namespace
}  // namespace shell::main
