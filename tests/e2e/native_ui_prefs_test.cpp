// Settings changed from the settings page reach the native UI at once: the menu-bar icon hides and shows,
// the Dock badge follows the core's count and its setting, a new language rebuilds the application menu and
// the tray's texts as the next state shows them (and the next status redraws the icon), and switched-off
// notice kinds are dropped.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "backends.h"
#include "harness.h"

namespace shell::e2e {
namespace {
namespace fs = std::filesystem;

// Polls the status every 1.5 s and the notices every 3 s.
const std::map<std::string, std::string> FAST = {{"BREVANTO_DESKTOP_TIME_SCALE", "0.05"}, {"LANGUAGE", "ru"}};

// set_pref as the settings page calls it; whether the page was answered with the settings.
bool set_pref(Shell& shell, const std::string& key, const Json& value) {
  const auto reply = shell.request({{"op", "invoke"},
                                    {"cmd", "set_pref"},
                                    {"args", {{"key", key}, {"value", value}}},
                                    {"origin", shell.core_origin() + "/app/settings"}});
  return reply.value("ok", false);
}

void start_ready(Shell& shell, const Json& behaviour = Json::object()) {
  shell.set_core_behaviour(behaviour);
  shell.start({.env = FAST});
  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
}

Json model(Shell& shell) { return shell.request({{"op", "state"}}); }

std::size_t count_trace(const Shell& shell, const std::function<bool(const Json&)>& match) {
  std::size_t n = 0;
  for (const auto& e : shell.trace()) n += match(e) ? 1 : 0;
  return n;
}

// The text of the item `id` anywhere in a menu tree of the state; none when there is no such item.
std::optional<std::string> menu_text(const Json& items, const std::string& id) {
  for (const auto& item : items) {
    if (item.value("id", "") == id) return item.value("text", "");
    if (auto found = menu_text(item.value("children", Json::array()), id)) return found;
  }
  return std::nullopt;
}

std::function<bool(const Json&)> tray_item(const std::string& id, const std::string& text) {
  return [=](const Json& e) {
    return e.value("ev", "") == "tray.item" && e.value("id", "") == id && e.value("text", "") == text;
  };
}

void stop(Shell& shell) {
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(), 0);
}

E2E_ON_EACH_BACKEND(NativeUiPrefs);

TEST_P(NativeUiPrefs, MenubarIconOffRemovesTheIconAndOnBringsItBack) {
  Shell shell;
  start_ready(shell);
  ASSERT_EQ(model(shell)["tray"]["visible"], true);
  for (const bool visible : {false, true, false, true}) {
    const auto shown = [&](const Json& e) {
      return e.value("ev", "") == "tray.visible" && e.value("visible", !visible) == visible;
    };
    const auto before = count_trace(shell, shown);
    ASSERT_TRUE(set_pref(shell, "menubarIcon", visible)) << visible;
    EXPECT_TRUE(eventually([&] { return count_trace(shell, shown) > before; })) << visible;
    EXPECT_EQ(model(shell)["tray"]["visible"], visible);
  }
  stop(shell);
}

TEST_P(NativeUiPrefs, TheDockBadgeFollowsAwaitingMeAndItsSetting) {
  Shell shell;
  start_ready(shell, {{"status_reply", {{"pending", 0}, {"awaitingMe", 3}}}});
  // A core whose status cannot be read: the badge then changes only through the setting.
  const Json unreadable = {{"http", {{"status_code", 403}}}, {"status", {{"exit", 3}}}};
  const auto unknown = tray_item("status", "Ход разбора неизвестен");
  const auto all_done = tray_item("status", "Всё разобрано");
  const struct {
    std::string what;
    std::optional<Json> behaviour;  // the core's next behaviour, if it changes
    std::optional<bool> setting;    // dockBadge, if it changes
    Json badge;
  } steps[] = {
      {"count", std::nullopt, std::nullopt, "3"},
      {"new count", Json{{"status_reply", {{"pending", 0}, {"awaitingMe", 5}}}}, std::nullopt, "5"},
      {"nothing awaits", Json{{"status_reply", {{"pending", 0}, {"awaitingMe", 0}}}}, std::nullopt, nullptr},
      {"awaits again", Json{{"status_reply", {{"pending", 0}, {"awaitingMe", 2}}}}, std::nullopt, "2"},
      {"switched off", unreadable, false, nullptr},
      {"switched on", unreadable, true, "2"},
      {"off again", unreadable, false, nullptr},
  };
  for (const auto& step : steps) {
    if (step.behaviour) {
      const bool reads = !step.behaviour->contains("http");
      const auto before = count_trace(shell, reads ? all_done : unknown);
      shell.set_core_behaviour(*step.behaviour);
      // Two polls under the new behaviour: the second began after the change.
      ASSERT_TRUE(eventually([&] { return count_trace(shell, reads ? all_done : unknown) >= before + 2; }))
          << step.what;
    }
    if (step.setting) {
      ASSERT_TRUE(set_pref(shell, "dockBadge", *step.setting)) << step.what;
    }
    EXPECT_TRUE(eventually([&] { return model(shell)["dock"]["badge"] == step.badge; }))
        << step.what << ": " << model(shell)["dock"].dump();
  }
  // Switched off, a new count read from the core shows no badge; switched on, it does.
  const auto before = count_trace(shell, all_done);
  shell.set_core_behaviour({{"status_reply", {{"pending", 0}, {"awaitingMe", 4}}}});
  ASSERT_TRUE(eventually([&] { return count_trace(shell, all_done) >= before + 2; }));
  EXPECT_EQ(model(shell)["dock"]["badge"], nullptr);
  EXPECT_EQ(
      count_trace(shell, [](const Json& e) { return e.value("ev", "") == "dock.badge" && e["text"] == "4"; }),
      0u);
  ASSERT_TRUE(set_pref(shell, "dockBadge", true));
  EXPECT_TRUE(eventually([&] { return model(shell)["dock"]["badge"] == "4"; }));
  stop(shell);
}

TEST_P(NativeUiPrefs, ALanguageChangeRebuildsTheMenusAndTheNextStatusRedrawsTheIcon) {
  Shell shell;
  // The core's English texts for the items this test reads.
  const fs::path en = shell.use_core_copy() / "resources" / "i18n" / "en.json";
  auto texts = Json::parse(read_file(en));
  texts["О Brevanto"] = "About Brevanto";
  texts["Открыть Brevanto"] = "Open Brevanto";
  texts["Выйти"] = "Quit";
  texts["Пауза забора"] = "Pause fetching";
  std::ofstream(en) << texts.dump();
  start_ready(shell);
  const auto icons = [](const Json& e) { return e.value("ev", "") == "tray.icon"; };
  ASSERT_TRUE(eventually([&] { return count_trace(shell, icons) >= 1; }));
  const struct {
    std::string lang, about, open, quit, pause;
  } steps[] = {{"en", "About Brevanto", "Open Brevanto", "Quit", "Pause fetching"},
               {"ru", "О Brevanto", "Открыть Brevanto", "Выйти", "Пауза забора"},
               {"en", "About Brevanto", "Open Brevanto", "Quit", "Pause fetching"}};
  for (const auto& step : steps) {
    const auto menu_with_about = [&](const Json& e) {
      return e.value("ev", "") == "menu.set" &&
             e["tree"].dump().find("\"" + step.about + "\"") != std::string::npos;
    };
    const auto menus = count_trace(shell, menu_with_about);
    const auto opens = count_trace(shell, tray_item("open", step.open));
    const auto drawn = count_trace(shell, icons);
    ASSERT_TRUE(set_pref(shell, "lang", step.lang)) << step.lang;
    EXPECT_TRUE(eventually([&] { return count_trace(shell, menu_with_about) > menus; })) << step.lang;
    EXPECT_TRUE(eventually([&] { return count_trace(shell, tray_item("open", step.open)) > opens; }))
        << step.lang;
    // The badge is unchanged, yet the next status draws the icon again.
    EXPECT_TRUE(eventually([&] { return count_trace(shell, icons) > drawn; })) << step.lang;
    const auto state = model(shell);
    EXPECT_EQ(menu_text(state["menu"], "about"), step.about) << step.lang;
    const auto items = state["tray"]["items"];
    for (const auto& [id, text] :
         {std::pair{"open", step.open}, {"quit", step.quit}, {"pause", step.pause}}) {
      const auto item =
          std::find_if(items.begin(), items.end(), [&](const Json& i) { return i["id"] == id; });
      ASSERT_NE(item, items.end()) << id;
      EXPECT_EQ((*item)["text"], text) << step.lang << " " << id;
    }
  }
  stop(shell);
}

TEST_P(NativeUiPrefs, NoticesOfKindsSwitchedOffThroughTheSettingsAreDropped) {
  SKIP_ON_DESKTOP_GAP(desktop_gap::NOTIFICATION_SERVICE);
  Shell shell;
  std::ofstream(shell.data_dir() / "app-prefs.json")
      << R"({"notifyConsent": true, "notify.vip": true, "notify.deadlines": true})";
  start_ready(shell);
  const auto notice = [](const std::string& kind, const std::string& title) {
    return Json{{"kind", kind}, {"title", title}, {"body", "b"}, {"url", "/"}};
  };
  const auto delivered = [&](const std::string& title) {
    return count_trace(shell, [&](const Json& e) {
      return e.value("ev", "") == "notify.deliver" && e.value("title", "") == title;
    });
  };
  const struct {
    std::vector<std::pair<std::string, bool>> settings;
    Json batch;
    std::string shown, dropped;
  } rounds[] = {
      {{{"notify.vip", false}},
       Json::array({notice("vip", "vip off"), notice("deadline", "deadline on")}),
       "deadline on",
       "vip off"},
      {{{"notify.deadlines", false}, {"notify.vip", true}},
       Json::array({notice("deadline", "deadline off"), notice("vip", "vip on")}),
       "vip on",
       "deadline off"},
  };
  for (const auto& round : rounds) {
    for (const auto& [key, on] : round.settings) ASSERT_TRUE(set_pref(shell, key, on)) << key;
    shell.set_core_notices(Json::array({round.batch}));
    EXPECT_TRUE(eventually([&] { return delivered(round.shown) == 1; })) << round.shown;
    EXPECT_EQ(delivered(round.dropped), 0u) << round.dropped;
  }
  stop(shell);
}

}  // namespace
}  // namespace shell::e2e
