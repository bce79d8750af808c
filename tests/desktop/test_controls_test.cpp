// The test controls both backends serve with the same replies: the tray and the Dock in the state, the tray's
// icon events and menu items, the dialogs' preset answers and a notification's click.

#include <fstream>
#include <memory>

#include "backends.h"
#include "fake_desktop.h"
#include "page.h"

namespace shell::desktop_test {
namespace {

using e2e::Json;

// Polls the core every 1.5 s.
const std::map<std::string, std::string> FAST = {{"BREVANTO_DESKTOP_TIME_SCALE", "0.05"}};

class TestControls : public ShellOnBackend {
 protected:
  void start() {
    e2e::ShellOptions options;
    options.env.insert(FAST.begin(), FAST.end());
    ShellOnBackend::start(std::move(options));
  }
};

TEST_P(TestControls, TrayAndDockAreInTheStateAndTheTraysEventsAndItemsReachTheShell) {
  shell.set_core_behaviour(Json::object());
  start();
  ASSERT_TRUE(shell.wait_trace_ev("tray.create")) << shell.stderr_text();
  // A loaded machine may keep the main loop from answering within the scaled reply wait: ask again.
  std::string text;
  Json state;
  ASSERT_TRUE(e2e::eventually([&] {
    text = shell.request_raw(R"({"op":"state"})");
    state = Json::parse(text, nullptr, false);
    return state.is_object() && state.contains("tray");
  })) << text;
  // Compact, with every object's keys sorted: the text the JSON writer makes of the value.
  EXPECT_EQ(text, state.dump());
  ASSERT_TRUE(state["tray"].is_object()) << state.dump();
  EXPECT_FALSE(state["tray"]["items"].empty()) << state.dump();
  EXPECT_EQ(state["tray"]["visible"], true);
  ASSERT_TRUE(state["dock"].is_object()) << state.dump();
  EXPECT_TRUE(state["dock"].contains("badge")) << state.dump();

  const std::vector<std::pair<Json, Json>> cases = {
      {{{"op", "tray"}, {"event", "click"}}, {{"ok", true}}},
      {{{"op", "tray"}, {"event", "enter"}}, {{"ok", true}}},
      {{{"op", "tray"}, {"event", "press"}}, {{"ok", false}, {"error", "bad request"}}},
      {{{"op", "menu"}, {"id", "no-such-item"}}, {{"ok", false}, {"error", "no menu item no-such-item"}}},
      // Notices are off in this run: none was delivered.
      {{{"op", "notification"}}, {{"ok", false}, {"error", "no notification"}}},
  };
  for (const auto& [request, reply] : cases) EXPECT_EQ(shell.request(request), reply) << request.dump();

  // "pause" is an item of the tray's menu only: a click on it reaches the shell's menu handler.
  ASSERT_TRUE(e2e::eventually([&] {
    return shell.request({{"op", "menu"}, {"id", "pause"}}).value("ok", false);
  })) << shell.stderr_text();
  EXPECT_TRUE(shell.wait_log("pause on: Ok(Some(0))")) << shell.stderr_text();
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(), 0);
}

TEST_P(TestControls, DialogsAnswerFromThePresetAnswers) {
  start();
  const std::string url = core_page();
  const std::string origin = url.substr(0, url.find('/', url.find("//") + 2)) + "/app/settings";
  ASSERT_EQ(shell.request({{"op", "dialogs"}, {"pick", {"/srv/folder", nullptr}}}), Json({{"ok", true}}));
  const auto pick = [&] {
    return shell.request({{"op", "invoke"}, {"cmd", "pick_folder"}, {"origin", origin}});
  };
  EXPECT_EQ(pick(), Json({{"ok", true}, {"value", "/srv/folder"}}));
  EXPECT_EQ(pick(), Json({{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(shell.request({{"op", "dialogs"}, {"pick", {7}}}),
            Json({{"ok", false}, {"error", "bad request"}}));
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(), 0);
}

TEST_P(TestControls, ANotificationsClickReachesTheShell) {
  // The desktop's notification service, for the desktop backend.
  std::unique_ptr<FakeDesktop> fake;
  if (GetParam() == Backend::gtk) {
    fake = std::make_unique<FakeDesktop>(shell.root() / "desktop");
    ASSERT_TRUE(fake->ok()) << "the fake desktop services did not start";
  }
  std::ofstream(shell.data_dir() / "app-prefs.json") << R"({"notifyConsent": true, "notify.vip": true})";
  const Json notice = {{"kind", "vip"}, {"title", "Важное"}, {"body", "b"}, {"url", "/thread/7"}};
  std::ofstream(shell.data_dir() / "fake-core-notices.json") << Json::array({Json::array({notice})}).dump();
  shell.set_core_behaviour(Json::object());
  start();
  ASSERT_TRUE(shell.wait_trace_ev("notify.deliver")) << shell.stderr_text();
  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
  // Without an identifier: the last one delivered.
  EXPECT_EQ(shell.request({{"op", "notification"}}), Json({{"ok", true}}));
  EXPECT_TRUE(shell.wait_log("notify: щелчок по уведомлению → /thread/7")) << shell.stderr_text();
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, TestControls, ::testing::Values(Backend::headless, Backend::gtk),
                         backend_name);

}  // namespace
}  // namespace shell::desktop_test
