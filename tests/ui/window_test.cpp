#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../support/app_state_fixture.h"
#include "state/app_state.h"
#include "state/statics.h"
#include "ui/open_route.h"
#include "ui/open_with_system.h"
#include "ui/window_control.h"
#include "ui/window_events.h"
#include "ui/window_theme.h"

namespace shell::ui {
namespace {

using Strings = std::vector<std::string>;

// An application with window "main" and its state, on a data directory of its own.
struct Running : shell::testing::AppStateFixture {
  Running() {
    core->port = 4321;
    manage();
    app.add_main_window();
  }
};

// Only the exact lowercase settings "dark" and "light" force a theme. Anything else, including "",
// "Dark" and "auto", gives "none" and a background that matches the system theme. With glass
// enabled, the background is fully transparent (0,0,0,0) whatever the theme.
TEST(ApplyTheme, SetsTheWindowThemeAndTheMatchingBackground) {
  const struct {
    std::string setting;
    bool glass;
    platform::Theme system;
    std::string theme, background;
  } cases[] = {
      {"dark", false, platform::Theme::light, "dark", "13,14,17,255"},
      {"light", false, platform::Theme::dark, "light", "245,246,248,255"},
      {"", false, platform::Theme::light, "none", "245,246,248,255"},
      {"", false, platform::Theme::dark, "none", "13,14,17,255"},
      {"Dark", false, platform::Theme::light, "none", "245,246,248,255"},
      {"auto", false, platform::Theme::dark, "none", "13,14,17,255"},
      {"light", true, platform::Theme::light, "light", "0,0,0,0"},
      {"dark", true, platform::Theme::light, "dark", "0,0,0,0"},
  };
  // One reset covers the whole loop, because every case stores GLASS_ENABLED itself before
  // applying the theme.
  shell::testing::StaticsReset statics;
  for (const auto& c : cases) {
    testing::FakeApp app;
    app.add_main_window();
    app.main_window->system = c.system;
    state::GLASS_ENABLED.store(c.glass);
    apply_theme(app, c.setting);
    EXPECT_EQ(app.main_window->calls(), (Strings{"theme " + c.theme, "background " + c.background}))
        << c.setting;
  }
}

TEST(ShowMainWindow, MarksTheWindowShownThenShowsUnminimisesAndFocusesIt) {
  Running run;
  show_main_window(run.app);
  EXPECT_TRUE(run.state->window_shown.load());
  EXPECT_EQ(run.app.main_window->calls(), (Strings{"show", "unminimize", "focus"}));

  // With no window at all, showing still marks the state as shown.
  run.app.main_window = nullptr;
  run.state->window_shown.store(false);
  show_main_window(run.app);
  EXPECT_TRUE(run.state->window_shown.load());
}

// All three conditions must hold for the window to be in front. Failing any one of them, or having
// no window, gives false.
TEST(MainWindowInFront, NeedsAFocusedVisibleAndNotMinimisedWindow) {
  const struct {
    bool focused, visible, minimized, in_front;
  } cases[] = {
      {true, true, false, true},
      {false, true, false, false},
      {true, false, false, false},
      {true, true, true, false},
  };
  for (const auto& c : cases) {
    testing::FakeApp app;
    app.add_main_window();
    app.main_window->focused = c.focused;
    app.main_window->visible = c.visible;
    app.main_window->minimized = c.minimized;
    EXPECT_EQ(main_window_in_front(app), c.in_front);
  }
  testing::FakeApp without_window;
  EXPECT_FALSE(main_window_in_front(without_window));
}

// Before the page is ready, each route replaces the parked one. The last route, "//evil.example/",
// is sanitised to "/". Nothing is navigated, yet the window is shown.
TEST(OpenRoute, KeepsOnlyTheLastRouteBeforeThePageIsReadyAndShowsTheWindow) {
  Running run;
  open_route(*run.state, "/thread/1");
  open_route(*run.state, "/app/settings");
  open_route(*run.state, "//evil.example/");
  EXPECT_EQ(run.state->pending_route, "/");
  EXPECT_TRUE(run.app.main_window->calls_starting("navigate ").empty());
  EXPECT_TRUE(run.state->window_shown.load());
}

TEST(OpenRoute, NavigatesAtOnceWhenThePageIsReady) {
  Running run;
  run.state->page_ready.store(true);
  // The quote in the query is passed through to the navigation unescaped.
  open_route(*run.state, "/thread/12?x=\"1\"");
  // The page is told it is leaving before the navigation, and the window is shown, unminimised and
  // focused after it.
  EXPECT_EQ(run.app.main_window->calls(),
            (Strings{"eval window.bvLeaving && window.bvLeaving();",
                     "navigate http://127.0.0.1:4321/thread/12?x=\"1\"", "show", "unminimize", "focus"}));
  EXPECT_EQ(run.state->pending_route, std::nullopt);
}

// A link that arrives while the start-up opens the first page is opened after it; it is neither kept
// pending for good nor overtaken by the first page.
TEST(OpenFirstPage, OpensALinkThatArrivesMeanwhileAfterTheFirstPage) {
  const struct {
    const char* name;
    std::optional<std::string> pending, whats_new;
    bool started_hidden;
    Strings navigations;
    std::optional<std::string> left_pending;
  } cases[] = {
      {"home", std::nullopt, std::nullopt, false, {"/", "/thread/9"}, std::nullopt},
      {"earlier link", "/thread/3", std::nullopt, false, {"/thread/3", "/thread/9"}, std::nullopt},
      {"hidden start", std::nullopt, std::nullopt, true, {"/", "/thread/9"}, std::nullopt},
      {"what's new keeps links", "/thread/3", "/app/whats-new", false, {"/app/whats-new"}, "/thread/9"},
  };
  for (const auto& c : cases) {
    Running run;
    run.state->pending_route = c.pending;
    bool arrived = false;
    // The first navigation stands in for a link that arrives during start-up. std::exchange lets
    // it call open_route only once.
    run.app.main_window->on_navigate = [&](const std::string&) {
      if (!std::exchange(arrived, true)) open_route(*run.state, "/thread/9");
    };
    // When a what's-new route is given, only that page is loaded, and the link that arrives
    // meanwhile stays pending. In the other cases, the home or earlier route is opened first and
    // the link second.
    open_first_page(*run.state, c.whats_new, c.started_hidden);
    Strings expected;
    for (const auto& route : c.navigations) expected.push_back("http://127.0.0.1:4321" + route);
    EXPECT_EQ(run.app.main_window->calls_starting("navigate "), expected) << c.name;
    EXPECT_EQ(run.state->pending_route, c.left_pending) << c.name;
    // In every case, the hidden start included, the page ends ready and the window ends marked
    // shown.
    EXPECT_TRUE(run.state->page_ready.load()) << c.name;
    EXPECT_TRUE(run.state->window_shown.load()) << c.name;
  }
}

TEST(NavigateMain, SendsAFullAddressAsARouteToTheCoresRoot) {
  Running run;
  // A full address is sanitised to "/", so the navigation goes to the core's root.
  navigate_main(*run.state, "https://evil.example/x");
  EXPECT_EQ(run.app.main_window->calls_starting("navigate "), Strings{"http://127.0.0.1:4321/"});
}

TEST(MainWindowEvents, CloseOnlyHidesTheWindow) {
  Running run;
  bool prevented = false;
  platform::WindowEvent close{platform::WindowEventKind::close_requested, [&] { prevented = true; }};
  // The handler calls the event's prevent callback and only hides the window, so the window is not
  // destroyed.
  on_main_window_event(run.app, *run.app.main_window, close);
  EXPECT_TRUE(prevented);
  EXPECT_EQ(run.app.main_window->calls(), Strings{"hide"});
}

TEST(MainWindowEvents, FocusOpensTheRouteOfTheLastNotificationAndForgetsIt) {
  Running run;
  run.state->page_ready.store(true);
  run.state->notice_route.emplace("/thread/5", std::chrono::steady_clock::now());
  platform::WindowEvent blur{platform::WindowEventKind::blurred, {}};
  on_main_window_event(run.app, *run.app.main_window, blur);
  EXPECT_TRUE(run.state->notice_route.has_value()) << "only a gain of focus takes the route";

  platform::WindowEvent focus{platform::WindowEventKind::focused, {}};
  // The second focus finds the route already forgotten, so only one navigation is made.
  on_main_window_event(run.app, *run.app.main_window, focus);
  on_main_window_event(run.app, *run.app.main_window, focus);
  EXPECT_EQ(run.state->notice_route, std::nullopt);
  EXPECT_EQ(run.app.main_window->calls_starting("navigate "), Strings{"http://127.0.0.1:4321/thread/5"});
  EXPECT_NE(run.log().find(" notify: окно вперёд после уведомления → /thread/5\n"), std::string::npos)
      << run.log();
}

TEST(MainWindowEvents, FocusDropsHomeAndRoutesOlderThanTenMinutes) {
  using namespace std::chrono_literals;
  const struct {
    std::string route;
    std::chrono::seconds age;
    bool opens;
  } cases[] = {
      {"/thread/5", 600s, true},
      {"/thread/5", 601s, false},
      {"/thread/5", -30s, true},  // a clock that went backwards counts as no time at all
      {"/", 0s, false},
  };
  for (const auto& c : cases) {
    Running run;
    run.state->page_ready.store(true);
    const auto now = std::chrono::steady_clock::now();
    run.state->notice_route.emplace(c.route, now - c.age);
    // Passing "now" in explicitly makes the ages exact. An age of 600 s opens the route, so ten
    // minutes counts as still fresh, while 601 s does not. A negative age counts as zero, and "/"
    // is never opened. The stored route is cleared whatever happens. A log line is written only
    // when a route is opened.
    detail::open_notice_route(*run.state, now);
    EXPECT_EQ(run.state->notice_route, std::nullopt);
    const Strings expected = c.opens ? Strings{"http://127.0.0.1:4321" + c.route} : Strings{};
    EXPECT_EQ(run.app.main_window->calls_starting("navigate "), expected) << c.route << " " << c.age.count();
    EXPECT_EQ(run.log().empty(), !c.opens) << run.log();
  }
}

TEST(OpenWithSystem, HandsTargetsToTheApplicationButNeverOneThatLooksLikeAnOption) {
  testing::FakeApp app;
  // The target is handed over verbatim: shell metacharacters and spaces are not altered.
  EXPECT_TRUE(open_with_system(app, "https://example.com/?a=1&b=$(x)").has_value());
  EXPECT_TRUE(open_with_system(app, "/tmp/folder with spaces").has_value());
  // A target that starts with "-" is refused and is not recorded among the opened targets.
  EXPECT_FALSE(open_with_system(app, "--help").has_value());
  EXPECT_EQ(app.opened, (Strings{"https://example.com/?a=1&b=$(x)", "/tmp/folder with spaces"}));
}

}  // namespace
}  // namespace shell::ui
