// The routes kept for the next run of the core's page server: which navigations are kept, when a kept route
// is dropped, and how the next run loads the window.

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/app_state_fixture.h"
#include "../support/eventually.h"
#include "../support/fake_clock.h"
#include "state/app_state.h"
#include "ui/navigation_filter.h"
#include "ui/open_route.h"
#include "ui/page_server_watch.h"
#include "ui/window_events.h"
#include "util/timing.h"

namespace shell::ui {
namespace {

using Strings = std::vector<std::string>;
using platform::NavigationTarget;

const std::string ORIGIN = "http://127.0.0.1:4321";

// An application with window "main" and its state, while nobody listens on the core's port 4321.
struct BetweenRuns : shell::testing::AppStateFixture {
  BetweenRuns() {
    core->port = 4321;
    manage();
    app.add_main_window();
    app.nobody_listens = true;
    app.set_window_event_handler(on_main_window_event);
  }
  std::optional<std::string> kept() {
    std::lock_guard lock(state->pending_route_mutex);
    return state->page_server_route;
  }
};

TEST(PageServerRoutes, OnlyTheMainFramesOwnNavigationIsKeptForTheNextRun) {
  const struct {
    NavigationTarget target;
    std::optional<std::string> kept;
  } cases[] = {
      {NavigationTarget::main_frame, "/thread/7"},
      {NavigationTarget::other, std::nullopt},  // a frame inside the page, a new window
  };
  for (const auto& c : cases) {
    BetweenRuns run;
    EXPECT_FALSE(allow_navigation(run.app, 4321, ORIGIN + "/thread/7", c.target));
    EXPECT_EQ(run.kept(), c.kept);
  }
}

TEST(PageServerRoutes, AKeptRouteIsDroppedOnceACorePageCommitsButNotForAnotherPage) {
  const struct {
    std::string url;
    std::optional<std::string> left;
  } cases[] = {
      {ORIGIN + "/app/settings", std::nullopt},
      {"app://localhost/index.html", "/thread/7"},
      {"http://127.0.0.1:4322/", "/thread/7"},
  };
  for (const auto& c : cases) {
    BetweenRuns run;
    EXPECT_FALSE(allow_navigation(run.app, 4321, ORIGIN + "/thread/7"));
    run.app.page_committed("main", c.url);
    EXPECT_EQ(run.kept(), c.left) << c.url;
  }
}

TEST(PageServerRoutes, TheStartUpsPendingRouteIsNeverThePageServersToOpen) {
  BetweenRuns run;
  run.state->pending_route = "/thread/5";
  run.app.nobody_listens = false;
  page_server_back(run.state, "/");
  EXPECT_EQ(run.state->pending_route, "/thread/5");
  EXPECT_EQ(run.app.main_window->calls_starting("load_fresh "), Strings{ORIGIN + "/"});
  EXPECT_TRUE(run.app.main_window->calls_starting("navigate ").empty());
}

// Each branch loads from emptied caches and leaves the window shown or hidden as it is. Before any core page
// is shown, the first page's route (a link's, the what's-new page) keeps its place.
TEST(PageServerRoutes, TheNextRunLoadsFromEmptiedCachesAndNeverShowsTheWindow) {
  const struct {
    const char* name;
    std::optional<std::string> kept;
    std::string loaded;
  } cases[] = {
      {"kept route", "/thread/7", ORIGIN + "/thread/7"},
      {"no core page shown yet", std::nullopt, ORIGIN + "/app/whats-new?from=0.10.3"},
  };
  for (const auto& c : cases) {
    BetweenRuns run;
    run.state->page_server_route = c.kept;
    run.app.nobody_listens = false;
    page_server_back(run.state, "/app/whats-new?from=0.10.3");
    EXPECT_EQ(run.app.main_window->calls_starting("load_fresh "), Strings{c.loaded}) << c.name;
    EXPECT_TRUE(run.app.main_window->calls_starting("navigate ").empty()) << c.name;
    EXPECT_TRUE(run.app.main_window->calls_starting("show").empty()) << c.name;
    EXPECT_FALSE(run.state->window_shown.load()) << c.name;
    EXPECT_EQ(run.kept(), std::nullopt) << c.name;
  }
}

// The first page never showed within the port's wait: the error stage offers the retry, whose run opens the
// first page again.
TEST(PageServerRoutes, AFirstPageThatGivesUpKeepsItsRouteForTheRetry) {
  BetweenRuns run;
  shell::testing::FakeClock clock;
  std::thread watcher(watch_page_server, run.state, 0, "/thread/5", std::ref(clock));
  clock.await_waiter();
  clock.advance(util::scaled_timeout(util::PORT_WAIT) + util::PORT_POLL_STEP);
  const bool kept = shell::testing::eventually([&] { return run.kept().has_value(); });
  run.core->quitting = true;
  watcher.join();
  EXPECT_TRUE(kept);
  EXPECT_EQ(run.kept(), "/thread/5");
  EXPECT_FALSE(run.app.main_window->calls_starting("eval window.bvStage").empty());
  EXPECT_EQ(run.app.main_window->calls_starting("show").size(), 1u) << "the 30 s error shows the window";
}

// A load of the first page fails (its run of serve ended while it was asked of it): the start-up page shows
// the error stage with its retry, but the window stays hidden, since the next run may be on its way. Only
// the first page's own deadline shows it (above).
TEST(PageServerRoutes, AFailedLoadOfTheFirstPageSendsTheErrorStageButLeavesTheWindowHidden) {
  BetweenRuns run;
  platform::WindowEvent failed{.kind = platform::WindowEventKind::load_failed, .url = ORIGIN + "/"};
  on_main_window_event(run.app, *run.app.main_window, failed);
  const auto stages = run.app.main_window->calls_starting("eval window.bvStage");
  ASSERT_EQ(stages.size(), 1u);
  EXPECT_NE(stages[0].find("\"error\""), std::string::npos) << stages[0];
  EXPECT_TRUE(run.app.main_window->calls_starting("show").empty());
  EXPECT_FALSE(run.state->window_shown.load());
  EXPECT_EQ(run.kept(), "/");
}

}  // namespace
}  // namespace shell::ui
