#include <gtest/gtest.h>

#include <future>

#include "../support/app_state_fixture.h"
#include "../support/fake_app.h"
#include "../support/fake_clock.h"
#include "../support/temp_dir.h"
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
  shell::testing::FakeClock clock;
  const auto start = clock.now();
  auto repeater = std::async(std::launch::async, [&] { show_migrate_progress(state, progress, 60s, clock); });
  const auto overlays = [&] { return app.main_window->calls_starting("eval window.bvWork").size(); };
  clock.await_waiter();
  EXPECT_EQ(overlays(), 1u);
  // Each interval on the clock shows the overlay again.
  clock.advance(60s);
  EXPECT_TRUE(testing::wait_until([&] { return overlays() >= 2; }));
  // The end wakes the thread without the clock moving on.
  end_migrate_progress(*state, *progress);
  const bool ended = repeater.wait_for(60s) == std::future_status::ready;
  if (!ended) clock.advance(60s);  // releases the thread, so the test fails instead of hanging
  EXPECT_TRUE(ended);
  EXPECT_EQ(clock.now() - start, 60s);
  EXPECT_EQ(overlays(), 2u);
}

}  // namespace
}  // namespace shell::main
