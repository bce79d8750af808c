// The desktop's conventions on the desktop backend, read from the X server as a window manager reads them:
// the window's icon in every size a desktop asks for (the application's own, the holiday icon only while one
// is set), dialogs transient for the shown window, the desktop's colour scheme followed while the theme
// follows the system, whatever else the settings portal sends, and the window's own background (what shows
// where the web view has not drawn) in the view's colour.

#include <algorithm>
#include <array>
#include <memory>

#include "backends.h"
#include "config/embedded_data.h"
#include "fake_desktop.h"
#include "page.h"
#include "platform/png.h"
#include "x_windows.h"

namespace shell::desktop_test {
namespace {

namespace fs = std::filesystem;
using e2e::Json;

constexpr const char* NORMAL = "_NET_WM_WINDOW_TYPE_NORMAL";
constexpr const char* DIALOG = "_NET_WM_WINDOW_TYPE_DIALOG";

// An image as _NET_WM_ICON holds it: width, height, then one ARGB value a pixel.
std::vector<std::uint32_t> net_wm_icon(const platform::Image& image) {
  std::vector<std::uint32_t> icon{image.width, image.height};
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4)
    icon.push_back(std::uint32_t(image.rgba[i + 3]) << 24 | std::uint32_t(image.rgba[i]) << 16 |
                   std::uint32_t(image.rgba[i + 1]) << 8 | image.rgba[i + 2]);
  return icon;
}

using Icons = std::vector<std::vector<std::uint32_t>>;

// The sides of the square images a desktop asks a window's icon for.
const std::vector<std::pair<std::uint32_t, std::uint32_t>> ICON_SIZES = {
    {16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}};

// The width and height of each image, smallest first.
std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes_of(const Icons& icons) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
  for (const auto& image : icons) sizes.emplace_back(image.at(0), image.at(1));
  std::ranges::sort(sizes);
  return sizes;
}

bool holds(const Icons& icons, const std::vector<std::uint32_t>& image) {
  return std::ranges::find(icons, image) != icons.end();
}

const Json DARK_BACKGROUND{13, 14, 17, 255};
const Json LIGHT_BACKGROUND{245, 246, 248, 255};

// Waits until the shell's page and its window's background show the `dark` or the light scheme.
void scheme_becomes(e2e::Shell& run, bool dark) {
  const Json wanted = dark ? "true" : "false";
  EXPECT_EQ(eval_until(run, "String(matchMedia('(prefers-color-scheme: dark)').matches)",
                       [&](const Json& v) { return v == wanted; }),
            wanted);
  const Json background = dark ? DARK_BACKGROUND : LIGHT_BACKGROUND;
  Json window;
  e2e::eventually([&] {
    window = run.request({{"op", "state"}})["window"];
    return window.value("background", Json()) == background;
  });
  EXPECT_EQ(window.value("background", Json()), background) << window.dump();
}

class DesktopConventions : public ::testing::Test {
 protected:
  void SetUp() override { SKIP_WITHOUT_DESKTOP(Backend::gtk); }
  void start() {
    // Polls the core every 1.5 s.
    shell.start(options_for(Backend::gtk, {.env = {{"BREVANTO_DESKTOP_TIME_SCALE", "0.05"}}}));
    ASSERT_TRUE(shell.wait_trace_ev("window.create")) << shell.stderr_text();
  }
  // Checks that the icon of the shell's shown main window comes to hold every size a desktop asks for, with
  // `source` unchanged at its own size among them.
  void main_icon_becomes(const std::vector<std::uint32_t>& source, const std::string& what) {
    Icons icons;
    e2e::eventually([&] {
      const auto window = wait_shown_window(shell.pid(), NORMAL);
      icons = window ? window->icons : Icons{};
      return sizes_of(icons) == ICON_SIZES && holds(icons, source);
    });
    EXPECT_EQ(sizes_of(icons), ICON_SIZES) << what;
    EXPECT_TRUE(holds(icons, source)) << what;
  }
  void quit() {
    shell.request({{"op", "exit_requested"}});
    EXPECT_EQ(shell.wait_exit(), 0);
  }
  e2e::Shell shell;
};

TEST_F(DesktopConventions, WindowCarriesTheApplicationIconAndTheHolidayIconOnlyWhileOneIsSet) {
  // A 48 px holiday icon, told apart from the application's 32 px one by its size and colour.
  fs::create_directories(shell.data_dir() / "themes");
  const fs::path holiday_file = shell.data_dir() / "themes" / "icon-newyear.png";
  platform::Image holiday{.width = 48, .height = 48};
  for (int i = 0; i < 48 * 48; ++i) holiday.rgba.insert(holiday.rgba.end(), {200, 30, 40, 255});
  const auto png = platform::encode_png(holiday);
  ASSERT_TRUE(png) << png.error();
  e2e::write_text(holiday_file, std::string(png->begin(), png->end()));
  const Json plain{{"pending", 0}, {"awaitingMe", 0}};
  Json themed = plain;
  themed["theme"] = {{"id", "newyear"}, {"icon", holiday_file.string()}};

  shell.set_core_behaviour({{"status_reply", plain}});
  start();
  const auto application = net_wm_icon(config::embedded_window_icon());
  ASSERT_EQ(application.size(), 2u + 32 * 32);
  main_icon_becomes(application, "the application's icon at start");
  shell.set_core_behaviour({{"status_reply", themed}});
  ASSERT_TRUE(shell.wait_log("holiday icon: newyear")) << shell.stderr_text();
  main_icon_becomes(net_wm_icon(holiday), "the holiday icon");
  shell.set_core_behaviour({{"status_reply", plain}});
  ASSERT_TRUE(shell.wait_log("holiday icon: обычный"));
  main_icon_becomes(application, "the application's icon once more");
  quit();
}

TEST_F(DesktopConventions, DialogsAreTransientForTheShownWindow) {
  struct Case {
    std::string name, trace_ev;
    std::function<void()> open;
  };
  const Case cases[] = {
      {"file chooser", "dialog.pick",
       [&] { eval(shell, "brevanto.invoke('pick_file', {kind: 'mail'}); true"); }},
      // In a test run without an update server the check fails, and a message says so.
      {"message", "dialog.message",
       [&] {
         shell.request({{"op", "menu"}, {"id", "check_updates"}});
       }},
  };
  start();
  wait_core_page_loaded(shell);
  const auto main_window = wait_shown_window(shell.pid(), NORMAL);
  ASSERT_TRUE(main_window) << shell.stderr_text();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.open();
    const auto dialog = wait_shown_window(shell.pid(), DIALOG);
    ASSERT_TRUE(dialog) << shell.stderr_text();
    EXPECT_EQ(dialog->transient_for, main_window->id);
    EXPECT_EQ(sizes_of(dialog->icons), ICON_SIZES);
    close_window(dialog->id);
    EXPECT_TRUE(shell.wait_trace_ev(c.trace_ev)) << "the dialog did not close";
  }
  quit();
}

TEST_F(DesktopConventions, FollowingTheSystemTakesTheDesktopsColourSchemeAndItsChanges) {
  struct Case {
    std::string name;
    std::optional<unsigned> portal;  // the settings portal's color-scheme; none: no portal runs
    std::string gsettings_before;    // GSettings' color-scheme, from a key file of the test's own
    std::string change_to_light;     // "portal" or "gsettings"
  };
  const Case cases[] = {
      {"portal", 1u, "prefer-light", "portal"},  // the portal's answer comes first
      {"GSettings without a portal", std::nullopt, "prefer-dark", "gsettings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Shell run;
    std::unique_ptr<FakeDesktop> fake;
    if (c.portal) {
      fake = std::make_unique<FakeDesktop>(run.root() / "desktop", "actions,body", c.portal);
      ASSERT_TRUE(fake->ok()) << "the fake desktop services did not start";
    }
    const fs::path keyfile = run.root() / "home" / ".config" / "glib-2.0" / "settings" / "keyfile";
    const auto gsettings = [&](const std::string& scheme) {
      fs::create_directories(keyfile.parent_path());
      e2e::write_text(keyfile, "[org/gnome/desktop/interface]\ncolor-scheme='" + scheme + "'\n");
    };
    gsettings(c.gsettings_before);
    e2e::write_text(run.data_dir() / "app-prefs.json", R"({"theme": "system"})");
    run.start(options_for(Backend::gtk, {.env = {{"GSETTINGS_BACKEND", "keyfile"}}}));
    wait_core_page_loaded(run);
    scheme_becomes(run, true);
    if (c.change_to_light == "portal")
      EXPECT_TRUE(FakeDesktop::client({"color-scheme", "2"}));
    else
      gsettings("prefer-light");
    scheme_becomes(run, false);
    run.request({{"op", "exit_requested"}});
    EXPECT_EQ(run.wait_exit(), 0);
  }
}

// Where the web view has not drawn (after the window maps, while the web process starts or is held), the
// window shows its own background: GTK paints it from the window's style, and the X server fills the window
// with it. It is the view's colour in either theme, never the GTK theme's window colour ((53,53,53) dark,
// (246,245,244) light), and follows a change of theme. Read as the X server's fill of the shown window
// beneath the page (a window without a fill of its own keeps the page's colour there).
TEST_F(DesktopConventions, TheWindowsOwnBackgroundIsTheWebViewsColourInEitherTheme) {
  const Rgb dark{13, 14, 17}, light{245, 246, 248}, page{255, 0, 255};
  e2e::write_text(shell.data_dir() / "app-prefs.json", R"({"theme": "dark"})");
  // A page of a colour of its own, which tells what the page drew from the window's background.
  shell.set_core_behaviour(
      {{"pages", {{"/", "<!doctype html><body style=\"background: #ff00ff\"><p>Brevanto</p></body>"}}}});
  // Unscaled: the window shows the core's page, not the error stage of a port wait cut short.
  shell.start(options_for(Backend::gtk));
  const std::string home = wait_core_page_loaded(shell);
  const auto window = wait_shown_window(shell.pid(), NORMAL);
  ASSERT_TRUE(window) << shell.stderr_text();
  // A point of the web view's area, below the menu bar: the page has drawn there.
  constexpr int X = 200, Y = 200;
  ASSERT_TRUE(e2e::eventually([&] { return window_pixel_at(window->id, X, Y) == page; }))
      << "the page was not drawn";
  const auto background_becomes = [&](const Rgb& wanted) {
    std::optional<Rgb> seen;
    e2e::eventually([&] {
      seen = window_background_at(window->id, X, Y);
      return seen == wanted;
    });
    return seen.value_or(Rgb{-1, -1, -1});
  };
  EXPECT_EQ(background_becomes(dark), dark);
  for (const auto& [theme, colour] : {std::pair{"light", light}, std::pair{"dark", dark}}) {
    const auto reply = shell.request({{"op", "invoke"},
                                      {"cmd", "set_pref"},
                                      {"args", {{"key", "theme"}, {"value", theme}}},
                                      {"origin", home}});
    ASSERT_EQ(reply.value("ok", false), true) << reply;
    EXPECT_EQ(background_becomes(colour), colour) << theme;
  }
  quit();
}

TEST_F(DesktopConventions, AWronglyTypedColourSchemeSignalChangesNothingAndTheNextOneCounts) {
  FakeDesktop fake(shell.root() / "desktop", "actions,body", 1u);
  ASSERT_TRUE(fake.ok()) << "the fake desktop services did not start";
  e2e::write_text(shell.data_dir() / "app-prefs.json", R"({"theme": "system"})");
  // Without the portal's word, GSettings' default and the GTK theme's name would make it light.
  shell.start(options_for(Backend::gtk, {.env = {{"GSETTINGS_BACKEND", "memory"}}}));
  wait_core_page_loaded(shell);
  scheme_becomes(shell, true);
  ASSERT_TRUE(shell.wait_trace([](const Json& e) {
    return e.value("ev", "") == "window.background" && e.value("rgba", Json()) == DARK_BACKGROUND;
  }));
  const std::size_t before = shell.trace().size();

  // One sender's signals arrive in their order: the light scheme, last, is taken after all the others.
  const std::string appearance = "('org.freedesktop.appearance', 'color-scheme', ";
  const std::vector<std::string> args = {
      "setting-changed",
      appearance + "<'prefer-light'>)",                  // a text for the number
      appearance + "<int32 2>)",                         // a signed number
      appearance + "<(uint32 2,)>)",                     // the number in a tuple
      appearance + "uint32 2)",                          // the number outside a variant
      "('org.freedesktop.appearance', 'color-scheme')",  // no value
      "('org.freedesktop.appearance',)",                 // no key
      appearance + "<uint32 1>)",                        // dark, as it is
      appearance + "<uint32 2>)",                        // light
  };
  ASSERT_TRUE(FakeDesktop::client(args));
  ASSERT_NO_THROW(scheme_becomes(shell, false)) << "the shell did not answer: " << shell.stderr_text();

  // The background changed once, to light: no signal before the last one moved it.
  std::vector<Json> backgrounds;
  const auto trace = shell.trace();
  for (std::size_t i = before; i < trace.size(); ++i)
    if (trace[i].value("ev", "") == "window.background")
      backgrounds.push_back(trace[i].value("rgba", Json()));
  // A record of the dark background may still have been on its way when the count was taken.
  while (!backgrounds.empty() && backgrounds.front() == DARK_BACKGROUND)
    backgrounds.erase(backgrounds.begin());
  EXPECT_EQ(backgrounds, std::vector<Json>{LIGHT_BACKGROUND});
  quit();
}

}  // namespace
}  // namespace shell::desktop_test
