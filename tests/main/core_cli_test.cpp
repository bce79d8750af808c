/*
 * Runs core commands through run_core_cli against a fixture whose fake core acts as its behaviour
 * file says, and checks what comes back: the exit code and whole stdout, the line appended to the
 * named log, and the error text on a time-out, on a log that cannot be opened, on an interpreter
 * or folder that cannot be started, and once quitting has begun. The EventReport tests drive
 * report_event, which works in the background and is therefore awaited through the desktop log,
 * and run_event_command, whose log lines are read as soon as it returns.
 */
#include "core/core_cli.h"

#include <gtest/gtest.h>

#include "core/event_report.h"
#include "core_fixture.h"
#include "process/child_process.h"
#include "util/timing.h"

namespace shell::main {
namespace {
using namespace testing;

struct OutcomeCase {
  std::string name;
  Json behaviour;  // of the command "status"
  // Empty when the command ended by a signal rather than by exiting, as the EndedBySignal case
  // expects.
  std::optional<std::int32_t> code;
  std::string stdout;
};

// Lets gtest show a parameter by its name instead of dumping its bytes.
void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.name; }

class CoreCliOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(CoreCliOutcome, GivesTheExitCodeAndTheWholeOutput) {
  CoreFixture fixture;
  fixture.behave({{"status", GetParam().behaviour}});
  const auto out =
      core::run_core_cli(*fixture.core, {"status", "--json"}, "tray", std::chrono::seconds(20), false);
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(out->code, GetParam().code);
  EXPECT_EQ(out->stdout, GetParam().stdout);
}

// Each case runs "status --json". InvalidUtf8 expects an empty stdout although "text" was printed,
// while the code 4 still comes through. MoreThanAPipeHolds prints 300000 bytes, more than a pipe
// buffers, so the call has to drain the output while the child is still running rather than after
// it exits.
INSTANTIATE_TEST_SUITE_P(
    Cases, CoreCliOutcome,
    ::testing::Values(
        OutcomeCase{"NothingPrinted", {{"stdout", Json::array()}}, 0, ""},
        OutcomeCase{"ExitCodeThree", {{"stdout", {"первая", "second"}}, {"exit", 3}}, 3, "первая\nsecond\n"},
        OutcomeCase{"EndedBySignal", {{"stdout", {"half"}}, {"signal", 9}}, std::nullopt, "half\n"},
        OutcomeCase{"InvalidUtf8", {{"stdout", {"text"}}, {"stdout_hex", "c328ff"}, {"exit", 4}}, 4, ""},
        OutcomeCase{"MoreThanAPipeHolds",
                    {{"stdout", Json::array()}, {"stdout_bytes", 300000}},
                    0,
                    std::string(300000, 'x') + "\n"}),
    [](const auto& info) { return info.param.name; });

struct TranscriptCase {
  std::vector<std::string> args;
  Json behaviour;
  // The expected log content without its final newline: "[", the arguments joined by spaces, "] ",
  // then stdout with its trailing whitespace cut.
  std::string line;
};

TEST(CoreCli, AppendsTheTranscriptLineAfterWhatTheCommandWroteToItsLog) {
  // Worked case: stdout lines "a", "b  ", " " make "a\nb  \n \n", which is logged as "a\nb". An
  // empty stdout still leaves the space after the bracket. What the command writes to stderr lands
  // first, and the transcript line follows it.
  const std::vector<TranscriptCase> cases = {
      {{"pause", "on"}, Json::object(), "[pause on] ok"},
      {{"status", "--json"}, {{"status", {{"stdout", Json::array()}}}}, "[status --json] "},
      {{"status", "--json"}, {{"status", {{"stdout", {"a", "b  ", " "}}}}}, "[status --json] a\nb"},
      {{"status", "--json"},
       {{"status", {{"stdout", {"a"}}, {"stderr", {"err"}}}}},
       "err\n[status --json] a"},
  };
  for (const auto& c : cases) {
    CoreFixture fixture;
    fixture.behave(c.behaviour);
    ASSERT_TRUE(
        core::run_core_cli(*fixture.core, c.args, "tray", std::chrono::seconds(20), true).has_value());
    EXPECT_EQ(read_text(fixture.data() / "log" / "tray.log"), c.line + "\n");
  }
}

TEST(CoreCli, KillsTheWholeProcessGroupAtTheTimeOut) {
  // 5 s: time for the command to print and start its grandchild on a loaded machine before it is killed.
  util::set_time_scale(0.25);
  CoreFixture fixture;
  // sleep_ms -1 keeps the command running, so only the time-out ends it; the grandchild it starts
  // belongs to the same process group.
  fixture.behave({{"status", {{"stdout", {"partial"}}, {"grandchild", true}, {"sleep_ms", -1}}}});
  const auto out =
      core::run_core_cli(*fixture.core, {"status", "--json"}, "tray", std::chrono::seconds(20), true);
  ASSERT_FALSE(out.has_value());
  // The error names the requested 20s even though the time scale shortens the actual wait.
  EXPECT_EQ(out.error(), "status --json не ответил за 20s");
  EXPECT_EQ(read_text(fixture.data() / "log" / "tray.log"), "[status --json] partial\n");
  const auto runs = fixture.records("fake-core-runs.jsonl");
  const auto grandchildren = fixture.records("fake-core-grandchildren.jsonl");
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(grandchildren.size(), 1u);
  const pid_t leader = runs[0]["pid"];
  const pid_t grandchild = grandchildren[0]["pid"];
  // A zombie counts as ended, since the grandchild may already be killed but not yet reaped.
  EXPECT_TRUE(wait_until([&] { return process_ended(grandchild); }));
  // The leader's pid is also the group id, because the command leads its own group.
  EXPECT_TRUE(wait_until([&] { return !process::group_exists(leader); }));
}

TEST(CoreCli, FailsWithoutStartingWhenTheLogCannotBeOpened) {
  CoreFixture fixture;
  // A directory at the log's path makes opening the log fail with the system's "Is a directory"
  // error.
  std::filesystem::create_directories(fixture.data() / "log" / "tray.log");
  const auto out = core::run_core_cli(*fixture.core, {"pause", "on"}, "tray", std::chrono::seconds(20), true);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error(), "Is a directory (os error 21)");
  // No state file means the fake core never ran: the log is opened before any process starts.
  EXPECT_FALSE(std::filesystem::exists(fixture.data() / "fake-core-state.json"));
}

// Which of the two is missing, the interpreter or the core's folder (its working directory), the error says.
TEST(CoreCli, ReportsAnInterpreterThatCannotBeStartedAndWhatIsMissing) {
  struct Case {
    const char* name;
    bool no_interpreter;  // else no core folder
    std::string error;    // "{root}" stands for the fixture's folder
  };
  const Case cases[] = {
      {"no interpreter", true, "не запустился php: No such file or directory (os error 2)"},
      {"no core folder", false,
       "не запустился php: рабочая папка {root}/no-app: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    CoreFixture fixture;
    if (c.no_interpreter)
      fixture.core->php = fixture.root() / "no-php";
    else
      fixture.core->app_dir = fixture.root() / "no-app";
    std::string error = c.error;
    // 6 is the length of "{root}"; only its first occurrence is replaced.
    if (const auto at = error.find("{root}"); at != std::string::npos)
      error.replace(at, 6, fixture.root().string());
    const auto out =
        core::run_core_cli(*fixture.core, {"status", "--json"}, "tray", std::chrono::seconds(20), false);
    ASSERT_FALSE(out.has_value()) << c.name;
    EXPECT_EQ(out.error(), error) << c.name;
  }
}

// Once the quit or a restart has begun, a command asked for (a poll, the launch report falling due) starts no
// process: the stop may already have waited for the last one, and the process then exits or replaces its
// image with the new one's child still starting.
TEST(CoreCli, StartsNoCommandOnceTheShellHasBegunToStop) {
  CoreFixture fixture;
  fixture.behave(Json::object());
  fixture.core->quitting.store(true);
  const auto out = core::run_core_cli(*fixture.core, {"pause", "on"}, "tray", std::chrono::seconds(20), true);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error(), "не запущена: идёт выход или перезапуск");

  // report_event works in the background, so its refusal is awaited in the desktop log rather than
  // checked at once.
  core::report_event(fixture.core, "app_launch", {{"cold", true}});
  ASSERT_TRUE(wait_until([&] { return !fixture.log_messages().empty(); }));
  EXPECT_EQ(fixture.log_messages(),
            std::vector<std::string>{"event app_launch: не запущена: идёт выход или перезапуск"});
  // No run is recorded and no tray.log is created, so the refusal comes before both the process
  // and the log.
  EXPECT_EQ(fixture.records("fake-core-runs.jsonl"), std::vector<Json>{});
  EXPECT_FALSE(std::filesystem::exists(fixture.data() / "log" / "tray.log"));
}

TEST(EventReport, HandsTheCorePropsAsCompactJsonWithSortedKeys) {
  CoreFixture fixture;
  fixture.behave(Json::object());
  // The keys are given out of order and nested. The expected raw text shows them sorted at every
  // level, with no spaces, and with é kept as it is.
  core::report_event(fixture.core, "update",
                     {{"to_version", "1.2.0"}, {"action", "shown"}, {"nested", {{"b", 1}, {"a", "é"}}}});
  ASSERT_TRUE(wait_until([&] { return !fixture.records("fake-core-events.jsonl").empty(); }));
  const Json event = fixture.records("fake-core-events.jsonl")[0];
  EXPECT_EQ(event["name"], "update");
  EXPECT_EQ(event["raw"], R"({"action":"shown","nested":{"a":"é","b":1},"to_version":"1.2.0"})");
}

TEST(EventReport, LogsAFailedEventWithItsCodeAndTrimmedOutput) {
  struct Case {
    Json behaviour;
    std::string message;
  };
  // Stdout is trimmed at both ends, as "  refused \t" shows. A signal leaves no code, printed as
  // None, and its empty output leaves a trailing space. Exit 0 logs nothing.
  const std::vector<Case> cases = {
      {{{"event", {{"exit", 3}, {"stdout", {"  refused \t"}}}}}, "event app_launch: код Some(3) refused"},
      {{{"event", {{"signal", 15}}}}, "event app_launch: код None "},
      {{{"event", {{"exit", 0}, {"stdout", {"fine"}}}}}, ""},
  };
  for (const auto& c : cases) {
    CoreFixture fixture;
    fixture.behave(c.behaviour);
    // Unlike report_event, this returns only after the command has finished, so the log can be
    // read straight away.
    core::run_event_command(*fixture.core, "app_launch", {{"cold", true}});
    const auto messages = fixture.log_messages();
    EXPECT_EQ(messages, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
  }
}

TEST(EventReport, LogsTheErrorOfACommandThatCouldNotRun) {
  CoreFixture fixture;
  fixture.core->php = fixture.root() / "no-php";
  core::run_event_command(*fixture.core, "app_crash", {{"error_code", "E_SHELL_PANIC"}});
  EXPECT_EQ(
      fixture.log_messages(),
      std::vector<std::string>{"event app_crash: не запустился php: No such file or directory (os error 2)"});
}

}  // namespace
}  // namespace shell::main
