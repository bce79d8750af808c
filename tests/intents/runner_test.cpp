// The intent runner against the stand-in core: actions, waits, answers and what reaches the log.

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <fstream>

#include "../support/app_state_fixture.h"
#include "../support/fake_app.h"
#include "../support/fake_clock.h"
#include "../support/temp_dir.h"
#include "intents/intent_runner.h"
#include "shortcuts/seam.h"
#include "state/app_state.h"
#include "util/timing.h"

namespace shell::intents {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// The runner's answers when the page is not ready and when the core fails; they are compared
// literally.
constexpr const char* NOT_READY = "Brevanto ещё запускается. Попробуйте через минуту.";
constexpr const char* NO_ANSWER = "Brevanto не смог ответить. Откройте Brevanto и попробуйте ещё раз.";

class Runner : public ::testing::Test, protected testing::AppStateFixture {
 protected:
  // Time is scaled to 0.01 so the runner's waits stay short, and TearDown restores 1 for later
  // tests. The core runs through /usr/bin/php from the fixtures' core folder.
  void SetUp() override {
    util::set_time_scale(0.01);
    core->php = "/usr/bin/php";
    core->app_dir = fs::path(BREVANTO_FIXTURES_DIR) / "core";
    app.add_main_window();
  }
  void TearDown() override { util::set_time_scale(1); }

  // The core reads its per-command behaviour from fake-core.json in the test folder.
  void behave(const json& behaviour) const {
    shell::testing::write_text_at_once(dir.path() / "fake-core.json", behaviour.dump());
  }
  // page_ready is set before the state is published into the slot under its mutex.
  void registered(bool ready) {
    state->page_ready = ready;
    std::lock_guard lock(slot.mutex);
    slot.app = state;
  }
  // The first space-separated field of each log line is dropped, leaving the message.
  std::vector<std::string> log() const {
    std::vector<std::string> out;
    std::istringstream in(testing::read_text(dir.path() / "log" / "desktop.log"));
    for (std::string line; std::getline(in, line);) out.push_back(line.substr(line.find(' ') + 1));
    return out;
  }
  // The core adds one line per run to fake-core-runs.jsonl, so counting newlines counts the runs.
  std::size_t core_runs() const {
    const auto text = testing::read_text(dir.path() / "fake-core-runs.jsonl");
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }
  // Reads pending_route under its own mutex, as the runner sets it.
  std::optional<std::string> pending() {
    std::lock_guard lock(state->pending_route_mutex);
    return state->pending_route;
  }

  state::IntentApp slot;
  // The runner's waits sleep on this clock, so a test can count the sleeps and act on them through
  // on_each_sleep.
  shell::testing::FakeClock clock;  // what the waits for the application run on
};

// A null action, wrong case, an unknown action, a byte that is not text, and open with a missing
// or non-raw screen all answer "" at once. None of them logs, runs the core or sets a route.
TEST_F(Runner, ActionsThatRunNothingAnswerTheEmptyTextAtOnce) {
  registered(true);
  behave(json::object());
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
      {std::nullopt, "x"}, {"Briefing", ""},       {"", ""},           {"delete", "all"}, {"open", "Today"},
      {"open", "nowhere"}, {"open", std::nullopt}, {"waiting\xff", ""}};
  for (const auto& [action, arg] : cases) {
    EXPECT_EQ(run_intent_action(slot, action, arg, clock), "") << action.value_or("<null>");
  }
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(core_runs(), 0u);
  EXPECT_EQ(pending(), std::nullopt);
}

// The core's output is trimmed of spaces and tabs. Blank output, a non-zero exit and death by a
// signal each give NO_ANSWER and one log line naming the command and its code: Some(n) for an
// exit, None for a signal. A NUL is kept in the C++ answer.
TEST_F(Runner, CoreQuestionsAnswerTheTrimmedOutputOrTheFailureTextWithItsLogLine) {
  registered(true);
  struct Case {
    std::string action;
    json behaviour;
    std::string answer;
    std::optional<std::string> logged;
  };
  const std::vector<Case> cases = {
      {"waiting", json::object(), "Ответа ждут 2 письма.", std::nullopt},
      {"briefing", json::object(), "Сегодня 3 новых письма, ответа ждут 2.", std::nullopt},
      {"waiting", {{"stdout", json::array({"  \t Two are waiting.  "})}}, "Two are waiting.", std::nullopt},
      {"briefing",
       {{"stdout", json::array({"   ", ""})}},
       NO_ANSWER,
       "intents: shortcuts briefing: код Some(0)"},
      {"briefing", {{"exit", 3}}, NO_ANSWER, "intents: shortcuts briefing: код Some(3)"},
      {"waiting", {{"signal", 9}}, NO_ANSWER, "intents: shortcuts waiting: код None"},
      // A NUL in the core's output never reaches the module.
      {"briefing",
       {{"stdout", json::array()}, {"stdout_hex", "4100420a"}},
       std::string("A\0B", 3),
       std::nullopt},
  };
  for (const auto& c : cases) {
    // Behaviour is keyed by the command line the runner sends, "shortcuts <action>".
    behave({{"shortcuts " + c.action, c.behaviour}});
    // The log accumulates across cases, so each case compares against the count taken just before
    // it.
    const auto before = log().size();
    const auto answer = run_intent_action(slot, c.action, "ignored", clock);
    EXPECT_EQ(answer, c.answer) << c.behaviour.dump();
    const auto lines = log();
    if (c.logged) {
      ASSERT_EQ(lines.size(), before + 1) << c.behaviour.dump();
      EXPECT_EQ(lines.back(), *c.logged);
    } else {
      EXPECT_EQ(lines.size(), before) << c.behaviour.dump();
    }
  }
  // answer_for_c drops the NUL, so A\0B becomes AB rather than being cut at A. Freeing nullptr
  // must be accepted.
  char* c_answer = answer_for_c(std::string("A\0B", 3));
  EXPECT_STREQ(c_answer, "AB");
  brevanto_intent_free(c_answer);
  brevanto_intent_free(nullptr);
}

TEST_F(Runner, ACoreCommandPastItsTimeOutLogsTheErrorText) {
  registered(true);
  // A sleep_ms of -1 keeps the core from answering until the runner's time-out.
  behave({{"shortcuts briefing", {{"sleep_ms", -1}}}});
  EXPECT_EQ(run_intent_action(slot, "briefing", std::nullopt, clock), NO_ANSWER);
  const auto lines = log();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("intents: shortcuts briefing: ", 0), 0u) << lines[0];
  // The log names the time-out as 25s.
  EXPECT_NE(lines[0].find("25s"), std::string::npos) << lines[0];
}

// A core question polls the slot for at least the scaled INTENT_WAIT. This holds whether nothing
// is registered or the registration is not ready yet. It then answers NOT_READY without running
// the core or logging.
TEST_F(Runner, CoreQuestionsWaitForAReadyPageAndGiveUpWithoutRunningTheCore) {
  behave(json::object());
  auto start = clock.now();
  EXPECT_EQ(run_intent_action(slot, "briefing", std::nullopt, clock), NOT_READY);  // nothing registered
  EXPECT_GE(clock.now() - start, util::scaled(util::INTENT_WAIT));
  registered(false);
  start = clock.now();
  EXPECT_EQ(run_intent_action(slot, "waiting", std::nullopt, clock), NOT_READY);  // registered, not ready
  EXPECT_GE(clock.now() - start, util::scaled(util::INTENT_WAIT));
  EXPECT_EQ(core_runs(), 0u);
  EXPECT_TRUE(log().empty());
  // The page becomes ready while a call waits: the core is asked then.
  int sleeps = 0;
  // The hook sets page_ready during the third sleep; the runner sees it at its next check, so
  // exactly three sleeps happen before the core is asked.
  clock.on_each_sleep([&] {
    if (++sleeps == 3) state->page_ready = true;
  });
  EXPECT_EQ(run_intent_action(slot, "briefing", std::nullopt, clock),
            "Сегодня 3 новых письма, ответа ждут 2.");
  EXPECT_EQ(sleeps, 3);
}

// Openings need a registration but not a ready page. The route is stored as pending, and the log
// keeps only the path before '?', so search words never reach it. Search text is trimmed and its
// inner space becomes '+'.
TEST_F(Runner, OpeningsKeepTheRouteAndLogItWithoutItsQuery) {
  registered(false);
  struct Case {
    std::string action;
    std::string arg;
    std::string route;
  };
  const std::vector<Case> cases = {
      {"open", "deadlines", "/?view=facts"},
      {"open", "waiting", "/?view=awaiting_me"},
      {"open", "today", "/"},
      {"search", "  secret words ", "/?find=secret+words"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run_intent_action(slot, c.action, c.arg, clock), "");
    EXPECT_EQ(pending(), c.route) << c.arg;
    EXPECT_EQ(log().back(), "intents: open " + c.route.substr(0, c.route.find('?')));
  }
  for (const auto& line : log()) EXPECT_EQ(line.find("secret"), std::string::npos);
  // A megabyte of search text gives a bounded route.
  EXPECT_EQ(run_intent_action(slot, "search", std::string(1 << 20, 'a'), clock), "");
  EXPECT_LT(pending()->size(), 4096u);
}

// With no registration, an opening waits at least the scaled INTENT_WAIT, then drops the route
// without logging.
TEST_F(Runner, AnOpeningWaitsForTheRegistrationOrDropsTheRouteSilently) {
  const auto start = clock.now();
  EXPECT_EQ(run_intent_action(slot, "open", "deadlines", clock), "");
  EXPECT_GE(clock.now() - start, util::scaled(util::INTENT_WAIT));
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(pending(), std::nullopt);
  int sleeps = 0;
  clock.on_each_sleep([&] {
    // Registering during the third sleep lets the waiting opening store its route.
    if (++sleeps == 3) registered(false);
  });
  EXPECT_EQ(run_intent_action(slot, "open", "deadlines", clock), "");
  EXPECT_EQ(sleeps, 3);
  EXPECT_EQ(pending(), "/?view=facts");
}

// The C face on the process's own slot: texts end at their NUL, answers are malloc'ed and freed once.
TEST_F(Runner, TheCFaceReadsTextsUpToTheirNulAndAnswersANewText) {
  {
    // The C entry points use the process-wide INTENT_APP slot, filled under its mutex.
    std::lock_guard lock(state::INTENT_APP.mutex);
    state::INTENT_APP.app = state;
  }
  // The arguments are read as C strings, so only before reaches the route.
  const char with_nul[] = "before\0after";
  char* answer = brevanto_intent_run("search", with_nul);
  ASSERT_NE(answer, nullptr);
  EXPECT_STREQ(answer, "");
  brevanto_intent_free(answer);
  EXPECT_EQ(pending(), "/?find=before");
  // Null action and text still give a non-null empty answer, which is freed like any other.
  answer = brevanto_intent_run(nullptr, nullptr);
  ASSERT_NE(answer, nullptr);
  EXPECT_STREQ(answer, "");
  brevanto_intent_free(answer);
}

}  // namespace
}  // namespace shell::intents
