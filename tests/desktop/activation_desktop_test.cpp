// Bringing the window to the front on the desktop backend: a notification's click, the tray's open item and
// a second launch each hand the window manager the time or the activation token of the user's request, so a
// window manager that prevents focus stealing raises the window instead of only marking it.

#include <fstream>
#include <memory>

#include "backends.h"
#include "fake_desktop.h"
#include "fake_wm.h"
#include "page.h"

namespace shell::desktop_test {
namespace {

namespace fs = std::filesystem;
using e2e::Json;

using e2e::write_text;

class ActivationDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip comes before either fake is created, so a run without a desktop starts nothing.
    SKIP_WITHOUT_DESKTOP(Backend::gtk);
    fake = std::make_unique<FakeDesktop>(shell.root() / "desktop");
    ASSERT_TRUE(fake->ok()) << "the fake desktop services did not start";
    wm = std::make_unique<FakeWindowManager>(shell.root() / "wm");
    ASSERT_TRUE(wm->ok()) << "the stand-in window manager did not start";
  }
  // The window manager's activation of a window at `time`, waited for.
  std::optional<Json> activation_at(unsigned long time) {
    return wm->wait([time](const Json& line) {
      // A record without a time reads as 0, so it never matches the nonzero times the tests ask
      // for.
      return line.value("ev", "") == "activate" && line.value("time", 0ul) == time;
    });
  }
  // This is used only in failure messages, to show every activation the window manager did record,
  // one JSON line each.
  static std::string activations(const FakeWindowManager& wm) {
    std::string text;
    for (const auto& line : wm.records())
      if (line.value("ev", "") == "activate") text += line.dump() + "\n";
    return text;
  }

  e2e::Shell shell;
  std::unique_ptr<FakeDesktop> fake;
  std::unique_ptr<FakeWindowManager> wm;
};

TEST_F(ActivationDesktop, NotificationClickPresentsTheWindowWithTheServicesActivationToken) {
  // Consent and the vip kind are written before start, so the notice below is shown as a
  // notification.
  write_text(shell.data_dir() / "app-prefs.json", R"({"notifyConsent": true, "notify.vip": true})");
  shell.set_core_notices(Json::array({Json::array(
      {{{"kind", "vip"}, {"title", "Важное"}, {"body", "Письмо от Анны"}, {"url", "/thread/7"}}})}));
  shell.set_core_behaviour(Json::object());
  // The time scale shortens only the shell's own waits.
  shell.start(options_for(Backend::gtk, {.env = {{"BREVANTO_DESKTOP_TIME_SCALE", "0.05"}}}));
  const auto shown = fake->wait_ev("notify");
  ASSERT_TRUE(shown) << shell.stderr_text();
  ASSERT_TRUE(shell.wait_log("ready"));
  const std::string token = "notification-click_TIME4242";
  // The click carries the notification's id from the `notify` event and the activation token,
  // which ends in the same number that activation_at waits for.
  ASSERT_TRUE(FakeDesktop::client({"click", std::to_string(shown->value("id", 0)), token}));
  EXPECT_TRUE(shell.wait_log("notify: щелчок по уведомлению → /thread/7"));
  const auto activated = activation_at(4242);
  ASSERT_TRUE(activated) << activations(*wm);
  // The window manager must receive the token itself as the startup id, not just the time taken
  // from it.
  EXPECT_EQ(activated->value("startup_id", ""), token);
  EXPECT_TRUE(shell.wait_trace(
      [&](const Json& e) { return e.value("ev", "") == "window.focus" && e.value("token", "") == token; }));
}

// A tray click has no token, so the time the window manager gets must come from the menu event's
// own timestamp.
TEST_F(ActivationDesktop, TrayOpenItemPresentsTheWindowAtTheTimeOfTheClick) {
  shell.set_core_behaviour(Json::object());
  shell.start(options_for(Backend::gtk));
  const auto registered = fake->wait_ev("sni.register");
  ASSERT_TRUE(registered) << shell.stderr_text();
  ASSERT_TRUE(shell.wait_log("ready"));
  const auto name = registered->value("name", ""), path = registered->value("path", "");
  const auto item = FakeDesktop::client({"item", name, path});
  ASSERT_TRUE(item);
  int open_id = -1;
  // The open item is found by its label. If it is absent, `open_id` stays -1 and the ASSERT below
  // fails with the menu dump.
  for (const auto& child : Json::parse(*item)["menu"].value("children", Json::array()))
    if (child.value("label", "") == "Открыть Brevanto") open_id = child.value("id", -1);
  ASSERT_GT(open_id, 0) << *item;
  // The last two arguments are the event type and its time, 6161, which activation_at expects
  // back.
  ASSERT_TRUE(FakeDesktop::client({"menu-event", name, path, std::to_string(open_id), "clicked", "6161"}));
  EXPECT_TRUE(activation_at(6161)) << activations(*wm);
}

TEST_F(ActivationDesktop, SecondLaunchHandsItsStartupIdToTheRunningWindow) {
  // Single-instance activation holds outside test runs: the data directory is the user's.
  const auto env_of = [&](std::map<std::string, std::string> more) {
    more.insert({{"BREVANTO_DESKTOP_DATA_DIR", e2e::UNSET_ENV},
                 {"HOME", (shell.root() / "home").string()},
                 {"XDG_DATA_HOME", (shell.root() / "home" / ".local" / "share").string()},
                 {"XDG_CONFIG_HOME", (shell.root() / "home" / ".config").string()},
                 {"XDG_RUNTIME_DIR", (shell.root() / "run").string()}});
    return options_for(Backend::gtk, {.env = std::move(more)});
  };
  auto first = env_of({});
  // The harness is told the data directory the shell will derive from XDG_DATA_HOME, so it reads
  // the same one.
  first.data_dir = shell.root() / "home" / ".local" / "share" / BREVANTO_IDENTIFIER;
  shell.start(first);
  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
  e2e::Shell second;
  const std::string token = "second-launch_TIME5151";
  // The same XDG directories let the second instance find the first. Only it has the startup id.
  second.start(env_of({{"DESKTOP_STARTUP_ID", token}}));
  // The second launch must hand off and exit with 0 instead of opening its own window.
  EXPECT_EQ(second.wait_exit(), 0) << second.stderr_text();
  const auto activated = activation_at(5151);
  ASSERT_TRUE(activated) << activations(*wm);
  EXPECT_EQ(activated->value("startup_id", ""), token);
}

}  // namespace
}  // namespace shell::desktop_test
