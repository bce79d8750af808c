#include <gtest/gtest.h>

#include <thread>

#include "../support/app_state_fixture.h"
#include "core_fixture.h"
#include "main/migration.h"
#include "state/app_state.h"
#include "util/timing.h"

namespace shell::main {
namespace {
using namespace std::chrono_literals;

// The start-up waits for the progress thread before it starts the core: that thread must end when the
// migration ends, not after the rest of its repeat interval.
TEST(MigrateProgress, RepeatsTheOverlayAndEndsAsSoonAsTheMigrationEnds) {
  util::set_time_scale(1.0);
  shell::testing::AppStateFixture fixture;
  auto& app = fixture.app;
  app.add_main_window();
  const auto state = fixture.state;
  auto progress = std::make_shared<MigrateProgress>();
  progress->shown = true;
  progress->step = 1;
  progress->total = 4;
  state->migrating = true;
  std::thread repeater(show_migrate_progress, state, progress, std::chrono::milliseconds(60s));
  const auto overlays = [&] { return app.main_window->calls_starting("eval window.bvWork").size(); };
  EXPECT_TRUE(testing::wait_until([&] { return overlays() >= 1; }));
  const auto ended = std::chrono::steady_clock::now();
  end_migrate_progress(*state, *progress);
  repeater.join();
  EXPECT_LT(std::chrono::steady_clock::now() - ended, 30s);
  EXPECT_EQ(overlays(), 1u);
}

}  // namespace
}  // namespace shell::main
