// The native UI on the desktop backend, against fake desktop services on the private session bus: the tray
// item registers with the watcher and exports its menu, notices reach the notification service and their
// click opens the route, the Dock badge is the launcher-entry count, and the window with its menu bar is
// kept as a picture.

#include <spng.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>

#include "backends.h"
#include "fake_desktop.h"
#include "page.h"
#include "png_colours.h"

namespace shell::desktop_test {
namespace {

namespace fs = std::filesystem;
using e2e::Json;
using namespace std::chrono_literals;

// Polls the core every 1.5 s.
const std::map<std::string, std::string> FAST = {{"BREVANTO_DESKTOP_TIME_SCALE", "0.05"}};

using e2e::write_text;

// The width and height of a PNG file; none when it does not decode.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const fs::path& file) {
  const std::string bytes = e2e::read_file(file);
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
  spng_ihdr header{};
  if (!ctx || spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()) != 0 ||
      spng_get_ihdr(ctx.get(), &header) != 0)
    return std::nullopt;
  return std::pair{header.width, header.height};
}

// The window's events and the log, for the message of a failed wait on the window.
std::string window_story(const e2e::Shell& shell) {
  std::string story;
  for (const auto& event : shell.trace())
    if (event.value("ev", "").starts_with("window.")) story += event.dump() + "\n";
  for (const auto& line : shell.log_lines()) story += line + "\n";
  return story + shell.stderr_text();
}

class NativeUiDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_DESKTOP(Backend::gtk);
    fake = std::make_unique<FakeDesktop>(shell.root() / "desktop");
    ASSERT_TRUE(fake->ok()) << "the fake desktop services did not start";
  }
  void start(e2e::ShellOptions options = {}) {
    options.env.insert(FAST.begin(), FAST.end());
    shell.start(options_for(Backend::gtk, std::move(options)));
    ASSERT_TRUE(shell.wait_trace_ev("window.create")) << shell.stderr_text();
  }
  // The registered item's properties and menu as the fake host reads them.
  Json item() {
    const auto registered = fake->wait_ev("sni.register");
    if (!registered) return nullptr;
    const auto out =
        FakeDesktop::client({"item", registered->value("name", ""), registered->value("path", "")});
    return out ? Json::parse(*out, nullptr, false) : Json();
  }
  // The menu's top-level entries: (label or "-" for a separator, enabled).
  static std::vector<std::pair<std::string, bool>> entries(const Json& item) {
    std::vector<std::pair<std::string, bool>> list;
    for (const auto& child : item["menu"].value("children", Json::array()))
      if (child.value("visible", true))
        list.emplace_back(child.value("type", "") == "separator" ? "-" : child.value("label", ""),
                          child.value("enabled", true));
    return list;
  }
  static int item_id(const Json& item, const std::string& label) {
    for (const auto& child : item["menu"].value("children", Json::array()))
      if (child.value("label", "") == label) return child.value("id", -1);
    return -1;
  }
  void quit() {
    shell.request({{"op", "exit_requested"}});
    EXPECT_EQ(shell.wait_exit(), 0);
  }

  e2e::Shell shell;
  std::unique_ptr<FakeDesktop> fake;
};

TEST_F(NativeUiDesktop, TrayItemRegistersWithItsMenuIconAndVisibilityAndOpeningTheMenuCountsAsAClick) {
  // Built hidden (menubarIcon off), shown again through the preference.
  write_text(shell.data_dir() / "app-prefs.json", R"({"menubarIcon": false})");
  shell.set_core_behaviour({{"status_reply", {{"pending", 4}, {"syncing", true}}}});
  start();
  Json shown = item();
  ASSERT_TRUE(shown.is_object()) << shell.stderr_text();
  const auto menu = entries(shown);
  ASSERT_EQ(menu.size(), 9u) << shown.dump();
  EXPECT_TRUE(menu[0].first.starts_with("Brevanto ")) << menu[0].first;
  EXPECT_FALSE(menu[0].second);
  EXPECT_FALSE(menu[1].second);  // the status line
  EXPECT_FALSE(menu[2].second);  // the resource line
  const std::vector<std::pair<std::string, bool>> fixed(menu.begin() + 3, menu.end());
  const auto pause = fixed[1].first;
  EXPECT_TRUE(pause == "Пауза забора" || pause == "Продолжить забор") << pause;
  EXPECT_EQ(fixed[0].first, "-");
  EXPECT_EQ(fixed[2], (std::pair<std::string, bool>{"Открыть Brevanto", true}));
  EXPECT_EQ(fixed[3], (std::pair<std::string, bool>{"Настройки…", true}));
  EXPECT_EQ(fixed[4].first, "-");
  EXPECT_EQ(fixed[5], (std::pair<std::string, bool>{"Выйти", true}));
  EXPECT_EQ(shown["status"], "Passive");
  // The first status poll may already have put the badge's tooltip in the title (below).
  EXPECT_TRUE(shown["title"] == "Brevanto" || shown["title"] == "Brevanto — разбирает почту")
      << shown["title"];

  // The icon is a PNG file in a folder of the shell's own under the runtime directory.
  const fs::path folder = shown.value("icon_theme_path", "");
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // The status poller's badge changes the icon file and the title (the tooltip). The icon is read
  // only once the badge is in: the change replaces the first file, which may be gone by then.
  EXPECT_TRUE(e2e::eventually([&] {
    shown = item();
    return shown.is_object() && shown["title"] == "Brevanto — разбирает почту" &&
           shown["icon_name"] != "icon-1";
  })) << shown.dump();
  const fs::path icon = folder / (shown.value("icon_name", "") + ".png");
  EXPECT_EQ(png_size(icon), (std::pair<std::uint32_t, std::uint32_t>{36, 36})) << icon;

  wait_core_page_loaded(shell);
  EXPECT_EQ(page_invoke(shell, "set_pref", R"({key: "menubarIcon", value: true})")["ok"], true);
  EXPECT_TRUE(e2e::eventually([&] { return item().value("status", "") == "Active"; }));

  // Opening the menu stands for the click the host does not report, once per opening whether the host
  // announces it, opens it, or both; an item's click runs its action.
  const auto opened_count = [&] {
    std::size_t n = 0;
    for (const auto& e : shell.trace()) n += e.value("ev", "") == "tray.opened" ? 1 : 0;
    return n;
  };
  EXPECT_EQ(opened_count(), 0u) << "before the menu opened";
  const auto registered = *fake->wait_ev("sni.register");
  const auto menu_event = [&](int id, const std::string& event) {
    return FakeDesktop::client({"menu-event", registered.value("name", ""), registered.value("path", ""),
                                std::to_string(id), event})
        .has_value();
  };
  ASSERT_TRUE(menu_event(0, "about-to-show"));
  ASSERT_TRUE(menu_event(0, "opened"));
  ASSERT_TRUE(menu_event(0, "opened"));
  EXPECT_TRUE(e2e::eventually([&] { return opened_count() == 2; })) << opened_count();
  const int settings = item_id(item(), "Настройки…");
  ASSERT_GT(settings, 0);
  ASSERT_TRUE(menu_event(settings, "clicked"));
  EXPECT_TRUE(shell.wait_trace([](const Json& e) {
    return e.value("ev", "") == "window.navigate" && e.value("url", "").ends_with("/app/settings");
  }));
  EXPECT_EQ(opened_count(), 2u);  // the click came after the openings, and none counted twice
  quit();
  EXPECT_FALSE(fs::exists(folder)) << "the icon folder is left behind";
}

TEST_F(NativeUiDesktop, NoticeReachesTheNotificationServiceAndItsClickOpensTheRoute) {
  write_text(shell.data_dir() / "app-prefs.json", R"({"notifyConsent": true, "notify.vip": true})");
  shell.set_core_notices(Json::array({Json::array(
      {{{"kind", "vip"}, {"title", "Важное"}, {"body", "Письмо от Анны"}, {"url", "/thread/7"}}})}));
  shell.set_core_behaviour(Json::object());
  start();
  const auto shown = fake->wait_ev("notify");
  ASSERT_TRUE(shown) << shell.stderr_text();
  EXPECT_EQ(shown->value("title", ""), "Важное");
  EXPECT_EQ(shown->value("body", ""), "Письмо от Анны");
  EXPECT_EQ((*shown)["actions"][0], "default");
  EXPECT_TRUE(shell.wait_log("notify: разрешение macOS — есть"));
  EXPECT_TRUE(shell.wait_log("ready"));
  ASSERT_TRUE(FakeDesktop::client({"click", std::to_string(shown->value("id", 0))}));
  EXPECT_TRUE(shell.wait_log("notify: щелчок по уведомлению → /thread/7"));
  EXPECT_TRUE(shell.wait_trace([](const Json& e) {
    return e.value("ev", "") == "window.navigate" && e.value("url", "").ends_with("/thread/7");
  })) << window_story(shell);
  quit();
}

TEST_F(NativeUiDesktop, DockBadgeIsTheLauncherEntryCountAndTheWindowWithItsMenuBarIsKept) {
  shell.set_core_behaviour({{"status_reply", {{"pending", 0}, {"awaitingMe", 7}}}});
  start();
  const auto counted = fake->wait(
      [](const Json& line) { return line.value("ev", "") == "launcher" && line.value("count", 0) == 7; });
  ASSERT_TRUE(counted) << shell.stderr_text();
  EXPECT_EQ(counted->value("app_uri", ""), std::string("application://") + BREVANTO_IDENTIFIER + ".desktop");
  EXPECT_EQ(counted->value("count_visible", false), true);
  shell.set_core_behaviour({{"status_reply", {{"pending", 0}, {"awaitingMe", 0}}}});
  EXPECT_TRUE(fake->wait([](const Json& line) {
    return line.value("ev", "") == "launcher" && line.value("count_visible", true) == false;
  }));

  EXPECT_EQ(shell.wait_core_page(), "/");
  EXPECT_TRUE(eval_until(shell, "document.readyState", [](const Json& v) { return v == "complete"; }) ==
              "complete");
  const fs::path dir = BREVANTO_ARTEFACTS_DIR;
  fs::create_directories(dir);
  const fs::path whole = dir / "window-with-menu-bar.png";
  const fs::path view = dir / "window-web-view.png";
  ASSERT_EQ(shell.request({{"op", "snapshot"}, {"path", whole.string()}, {"whole", true}}),
            Json({{"ok", true}}));
  ASSERT_EQ(shell.request({{"op", "snapshot"}, {"path", view.string()}}), Json({{"ok", true}}));
  EXPECT_GT(png_colour_count(whole).value_or(0), 1u) << whole << " is blank";
  // The menu bar sits above the web view: the window's picture is taller than the view's.
  const auto whole_size = png_size(whole);
  const auto view_size = png_size(view);
  ASSERT_TRUE(whole_size && view_size);
  EXPECT_GT(whole_size->second, view_size->second);
  quit();
}

}  // namespace
}  // namespace shell::desktop_test
