/*
 * Checks that report_launch, given a crash marker file, sends its launch and crash events to a
 * fake core and deletes the marker only once those reports have started. With the core's quitting
 * flag set, no event reaches the core, one log line is written per event, and the marker file
 * stays for the next start.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/app_state_fixture.h"
#include "../support/fake_clock.h"
#include "core/running_commands.h"
#include "core_fixture.h"
#include "main/startup.h"

namespace shell::main {
namespace {
namespace fs = std::filesystem;
using testing::CoreFixture;
using testing::Json;
using testing::wait_until;

// Collects the name of each event record the fake core wrote; the test sorts them, so the order in
// which the two reports arrive does not matter.
std::vector<std::string> event_names(const CoreFixture& core) {
  std::vector<std::string> names;
  for (const auto& event : core.records("fake-core-events.jsonl")) names.push_back(event["name"]);
  return names;
}

struct MarkerCase {
  const char* name;
  bool stopping;  // a quit or restart has begun when the report falls due
  bool marker_left;
  std::vector<std::string> events;
  std::vector<std::string> log;
};

// A panic report refused because the shell has begun to stop is not lost: the marker stays for the next
// start.
TEST(LaunchReport, DeletesTheCrashMarkerOnlyOnceItsReportHasStarted) {
  const MarkerCase cases[] = {
      {"running", false, false, {"app_crash", "app_launch"}, {}},
      {"quit or restart begun",
       true,
       true,
       {},
       {"event app_launch: не запущена: идёт выход или перезапуск",
        "event app_crash: не запущена: идёт выход или перезапуск"}},
  };
  for (const auto& c : cases) {
    shell::testing::AppStateFixture fixture;
    CoreFixture core;
    core.behave(Json::object());
    fixture.state->core = core.core;
    const fs::path flag = fixture.data_dir() / "crash.flag";
    shell::testing::write_text_at_once(flag, "panic");
    // Set before the report is made, so the stopping state already holds when the report falls
    // due.
    core.core->quitting.store(c.stopping);
    shell::testing::FakeClock clock;

    report_launch(LaunchReport{flag, std::nullopt, fixture.state, clock});

    EXPECT_EQ(fs::exists(flag), c.marker_left) << c.name;
    // Waits for the exact expected count rather than for any event, so the stopping case, which
    // expects none, passes at once, and the comparison below would catch a late extra event.
    EXPECT_TRUE(wait_until([&] { return event_names(core).size() == c.events.size(); })) << c.name;
    EXPECT_TRUE(core::wait_for_running_commands(std::chrono::seconds(60))) << c.name;
    auto events = event_names(core);
    std::ranges::sort(events);
    EXPECT_EQ(events, c.events) << c.name;
    EXPECT_EQ(core.log_messages(), c.log) << c.name;
  }
}

}  // namespace
}  // namespace shell::main
