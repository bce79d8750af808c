#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "../support/fake_app.h"
#include "core/children_stop.h"
#include "core/event_report.h"
#include "core_fixture.h"
#include "main/run_events.h"
#include "state/app_state.h"
#include "util/timing.h"

namespace shell::main {
namespace {
using namespace testing;

struct ReportAtExitCase {
  const char* name;
  int command_ms;     // how long the core's event command takes
  double time_scale;  // shrinks the end of the loop's wait
  bool logged;        // whether the report's outcome reached the log before the process ended
};

// An event report's command has started when the quit stops the children and the loop ends, and the process
// exits the way a test binary's main returns (static objects destroyed). The stop and the end of the loop
// wait for the report; one that runs past the wait is ended, and the process still exits cleanly while its
// thread runs. (A report made once the quit has begun starts no command: core_cli_test.)
TEST(LoopEnd, WaitsForAnEventReportInFlightAndExitsCleanlyPastOneThatOutlastsTheWait) {
  const ReportAtExitCase cases[] = {
      {"report ending within the wait", 300, 1.0, true},
      {"report outlasting the wait", 1500, 0.02, false},
  };
  for (const auto& c : cases) {
    CoreFixture fixture;
    fixture.behave({{"event", {{"sleep_ms", c.command_ms}, {"exit", 3}, {"stdout", {"late"}}}}});
    EXPECT_EXIT(
        {
          util::set_time_scale(c.time_scale);
          ui::testing::FakeApp app;
          auto state = std::make_shared<state::AppState>(app, fixture.data() / "app-prefs.json",
                                                         prefs::PrefsFile{}, fixture.core);
          app.set_managed_state(state);
          core::report_event(fixture.core, "app_launch", {{"cold", true}});
          if (!wait_until([&] { return !fixture.records("fake-core-runs.jsonl").empty(); })) std::exit(2);
          core::stop_children(*fixture.core);
          platform::RunEvent loop_end{.kind = platform::RunEventKind::exit};
          handle_run_event(app, loop_end);
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << c.name;
    const auto messages = fixture.log_messages();
    EXPECT_EQ(std::ranges::count(messages, "event app_launch: код Some(3) late"), c.logged ? 1 : 0)
        << c.name << ": " << ::testing::PrintToString(messages);
    // The command given up on is ended by its own thread, or runs on by itself; the next case starts without
    // it.
    wait_until([&] { return !fixture.records("fake-core-runs.jsonl").empty(); }, 5s);
    for (const auto& run : fixture.records("fake-core-runs.jsonl"))
      EXPECT_TRUE(wait_until([&] { return process_ended(run["pid"].get<pid_t>()); })) << c.name;
  }
}

}  // namespace
}  // namespace shell::main
