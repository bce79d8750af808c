/*
 * Tests how the main window is created and whether the shell starts hidden, against a FakeApp that
 * keeps the attributes it was given and the calls made on the window it returned. Each test builds
 * settings through with_theme, so only the theme differs from the defaults. The glass test walks a
 * table of theme and the app's reduce and glass_applies flags, and checks the background, page
 * scripts, evaluated scripts and GLASS_ENABLED. StaticsReset puts the process-wide values back
 * before and after, so no case or test sees a flag or early route that another left.
 */
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../support/fake_app.h"
#include "../support/statics_reset.h"
#include "../support/temp_dir.h"
#include "state/statics.h"
#include "ui/page_hooks.h"

namespace shell::main {
namespace {

using Strings = std::vector<std::string>;
using ui::testing::FakeApp;
using ui::testing::rgba_text;

prefs::Settings with_theme(std::string theme) {
  prefs::Settings settings;
  settings.theme = std::move(theme);
  return settings;
}

// The second window, built with the last argument false, shows that ephemeral_data follows that
// argument. The navigation filter is tied to the port given: 5555 passes and 4321 is refused.
TEST(CreateMainWindow, BuildsTheHiddenStartUpWindowWithItsFixedAttributes) {
  FakeApp app;
  ASSERT_TRUE(ui::create_main_window(app, with_theme("dark"), 5555, true).has_value());
  const auto& a = *app.attributes;
  EXPECT_EQ(a.label, "main");
  EXPECT_EQ(a.url, "index.html");
  EXPECT_EQ(a.title, "Brevanto");
  EXPECT_EQ((std::array{a.width, a.height, a.min_width, a.min_height}),
            (std::array{1280.0, 860.0, 880.0, 560.0}));
  EXPECT_FALSE(a.visible);
  EXPECT_TRUE(a.overlay_title_bar);
  EXPECT_TRUE(a.ephemeral_data);
  EXPECT_EQ(a.theme, platform::Theme::dark);
  EXPECT_EQ(a.page_scripts.at(0), ui::titlebar_script());
  // The filter knows the core's port.
  EXPECT_TRUE(
      a.navigation_filter("http://127.0.0.1:5555/app/settings", platform::NavigationTarget::main_frame));
  EXPECT_FALSE(a.navigation_filter("http://127.0.0.1:4321/", platform::NavigationTarget::main_frame));

  FakeApp user_run;
  ASSERT_TRUE(ui::create_main_window(user_run, with_theme("dark"), 5555, false).has_value());
  EXPECT_FALSE(user_run.attributes->ephemeral_data);
}

// Each row is traced through one creation. Light with reduce set gets an opaque light background
// and no glass script. An empty theme is created dark (13,14,17) but then gets "theme none" and
// the light background. Dark with glass that applies is transparent and turns GLASS_ENABLED on.
// Dark with glass that does not apply evaluates the fallback script, switches to the opaque dark
// background and leaves GLASS_ENABLED off.
TEST(CreateMainWindow, UsesGlassOnlyWhenAllowedAndAppliedAndElseAnOpaqueBackground) {
  const struct {
    std::string theme;
    bool reduce, applies;
    std::string created_background;
    bool transparent, glass_script, fallback, glass_after;
    Strings theme_calls;
  } cases[] = {
      {"light",
       true,
       true,
       "245,246,248,255",
       false,
       false,
       false,
       false,
       {"theme light", "background 245,246,248,255"}},
      {"",
       true,
       true,
       "13,14,17,255",
       false,
       false,
       false,
       false,
       {"theme none", "background 245,246,248,255"}},
      {"dark", false, true, "0,0,0,0", true, true, false, true, {"theme dark", "background 0,0,0,0"}},
      {"dark", false, false, "0,0,0,0", true, true, true, false, {"theme dark", "background 13,14,17,255"}},
  };
  const shell::testing::StaticsReset statics;
  for (const auto& c : cases) {
    FakeApp app;
    app.reduce = c.reduce;
    app.glass_applies = c.applies;
    ASSERT_TRUE(ui::create_main_window(app, with_theme(c.theme), 4321, false).has_value());
    const auto& a = *app.attributes;
    EXPECT_EQ(rgba_text(a.background), c.created_background) << c.theme << c.reduce << c.applies;
    EXPECT_EQ(a.transparent, c.transparent);
    // The glass script sits between the titlebar script and the stage keeper, so its presence
    // makes three page scripts instead of two.
    EXPECT_EQ(a.page_scripts.size(), c.glass_script ? 3u : 2u);
    EXPECT_EQ(a.page_scripts.back(), ui::stage_keeper_script());
    if (c.glass_script) {
      EXPECT_EQ(a.page_scripts.at(1), ui::GLASS_SCRIPT);
    }
    const auto evaluated = app.main_window->calls_starting("eval ");
    EXPECT_EQ(evaluated, c.fallback ? Strings{ui::GLASS_FALLBACK_SCRIPT} : Strings{});
    EXPECT_EQ(state::GLASS_ENABLED.load(), c.glass_after);
    // Every call that is not an eval is a theme or background change on the window, checked in
    // order.
    Strings theme_calls;
    for (const auto& call : app.main_window->calls())
      if (!call.starts_with("eval ")) theme_calls.push_back(call);
    EXPECT_EQ(theme_calls, c.theme_calls);
  }
}

// The framework's error text comes back unchanged as the expected's error.
TEST(CreateMainWindow, PassesTheFrameworksErrorOn) {
  FakeApp app;
  app.create_error = "no display";
  const auto window = ui::create_main_window(app, with_theme(""), 4321, false);
  ASSERT_FALSE(window.has_value());
  EXPECT_EQ(window.error(), "no display");
}

// Only the exact "--hidden" argument counts ("--hidden=1" does not), at any position and even as
// the only argument. A stored early route or an open-after-restart file keeps the window visible
// even with the argument.
TEST(StartsHidden, OnlyWithTheHiddenArgumentAndNothingWaitingToBeShown) {
  const shell::testing::StaticsReset statics;
  const shell::testing::TempDir dir;
  const auto data_dir = dir / "data";
  const struct {
    Strings args;
    bool early_route, restart_file, hidden;
  } cases[] = {
      {{"/opt/brevanto", "--hidden"}, false, false, true},
      {{"--hidden"}, false, false, true},
      {{"/opt/brevanto"}, false, false, false},
      {{"/opt/brevanto", "--hidden=1"}, false, false, false},
      {{"/opt/brevanto", "--hidden"}, true, false, false},
      {{"/opt/brevanto", "--hidden"}, false, true, false},
  };
  for (const auto& c : cases) {
    // The data folder is made anew for each case, so a restart file from one case never reaches
    // the next.
    std::filesystem::remove_all(data_dir);
    std::filesystem::create_directories(data_dir);
    if (c.restart_file) std::ofstream(data_dir / "open-after-restart.txt") << "/app/settings\n";
    {
      std::lock_guard lock(state::EARLY_ROUTE.mutex);
      state::EARLY_ROUTE.route = c.early_route ? std::optional<std::string>("/thread/3") : std::nullopt;
    }
    EXPECT_EQ(ui::starts_hidden(c.args, data_dir), c.hidden)
        << c.args.back() << c.early_route << c.restart_file;
  }
}

}  // namespace
}  // namespace shell::main
