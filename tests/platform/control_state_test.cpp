// The reply of "state" keeps the menus' JSON from one change to the next: every change of the application
// menu or of the tray shows in the next "state", and the reply stays the compact JSON of the model with its
// keys sorted.

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <functional>
#include <map>

#include "app_harness.h"

namespace shell::platform::testing {
namespace {

using nlohmann::json;

using Change = std::function<void(App&, Tray&)>;

Image square(std::uint32_t side) {
  return {.width = side, .height = side, .rgba = std::vector<std::uint8_t>(side * side * 4)};
}

// What the page command "change" does, by the name in its argument "what". Main thread.
const std::map<std::string, Change>& changes() {
  static const std::map<std::string, Change> all = {
      {"menu text", [](App& app, Tray&) { app.set_menu_item_text("go", "Go on"); }},
      {"menu enabled", [](App& app, Tray&) { app.set_menu_item_enabled("off", true); }},
      {"submenu text", [](App& app, Tray&) { app.set_menu_item_text("deep", "Deeper"); }},
      {"menu replaced",
       [](App& app, Tray&) {
         app.set_menu({MenuItem{.id = "mark", .text = "Mark", .kind = MenuItemKind::check, .checked = true}});
       }},
      {"tray text", [](App&, Tray& tray) { tray.set_item_text("t-open", "Open now"); }},
      {"tray enabled", [](App&, Tray& tray) { tray.set_item_enabled("t-open", false); }},
      {"tray checked", [](App&, Tray& tray) { tray.set_item_checked("t-watch", true); }},
      {"tray insert", [](App&, Tray& tray) { tray.insert_item(0, MenuItem{.id = "t-new", .text = "New"}); }},
      {"tray remove", [](App&, Tray& tray) { tray.remove_item("t-open"); }},
      {"tray icon", [](App&, Tray& tray) { tray.set_icon(square(32)); }},
      {"tray template", [](App&, Tray& tray) { tray.set_icon_as_template(true); }},
      {"tray tooltip", [](App&, Tray& tray) { tray.set_tooltip("Busy"); }},
      {"tray hidden", [](App&, Tray& tray) { tray.set_visible(false); }},
  };
  return all;
}

// Window "main", an application menu with a submenu, a tray with a normal and a check item, and the page
// command "change".
void configure_app(headless::HeadlessApp& app) {
  static std::shared_ptr<Tray> tray;
  app.set_setup_hook([](App& app) -> std::expected<void, std::string> {
    app.add_capability(local_capability({"change"}));
    auto window = app.create_window({.label = "main", .url = "index.html", .width = 800, .height = 600});
    if (!window) return std::unexpected(window.error());
    app.set_menu({MenuItem{.id = "go", .text = "Go"}, MenuItem{.id = "off", .text = "Off", .enabled = false},
                  MenuItem{.id = "more",
                           .text = "More",
                           .kind = MenuItemKind::submenu,
                           .children = {MenuItem{.id = "deep", .text = "Deep"}}}});
    auto made = app.create_tray("tray", square(16), "Idle",
                                {MenuItem{.id = "t-open", .text = "Open"},
                                 MenuItem{.id = "t-watch", .text = "Watch", .kind = MenuItemKind::check}});
    if (!made) return std::unexpected(made.error());
    tray = *made;
    return {};
  });
  app.set_page_command_handler([](App& app, PageCall call) {
    changes().at(call.args.value("what", ""))(app, *tray);
    call.reply(nullptr);
    return true;
  });
}

class ControlState : public ::testing::Test {
 protected:
  void SetUp() override { child_ = start_app(configure_app, {}, config_with_commands({"change"})); }
  void TearDown() override {
    std::ifstream err(child_.stderr_file);
    const std::string errors(std::istreambuf_iterator<char>(err), {});
    if (HasFailure() && !errors.empty()) ADD_FAILURE() << "the application's errors: " << errors;
    kill_app(child_);
  }
  ChildApp child_;
};

TEST_F(ControlState, EveryChangeOfTheMenusShowsInTheNextState) {
  ControlClient client(child_.socket);
  ASSERT_TRUE(client.connected());
  // In order: each step starts from the model the steps before it left.
  const struct {
    const char* what;
    const char* pointer;
    json shown;
  } steps[] = {
      {"menu text", "/menu/0/text", "Go on"},
      {"menu enabled", "/menu/1/enabled", true},
      {"submenu text", "/menu/2/children/0/text", "Deeper"},
      {"tray text", "/tray/items/0/text", "Open now"},
      {"tray enabled", "/tray/items/0/enabled", false},
      {"tray checked", "/tray/items/1/checked", true},
      {"tray insert", "/tray/items/0/id", "t-new"},
      {"tray remove", "/tray/items/1/id", "t-watch"},
      {"tray icon", "/tray/icon/width", 32},
      {"tray template", "/tray/template", true},
      {"tray tooltip", "/tray/tooltip", "Busy"},
      {"tray hidden", "/tray/visible", false},
      {"menu replaced", "/menu/0/checked", true},
  };
  const auto state = [&] {
    const std::string text = client.raw(R"({"op":"state"})");
    const json value = json::parse(text, nullptr, false);
    // Compact, with every object's keys sorted: the text the JSON writer makes of the value.
    EXPECT_EQ(text, value.dump());
    return value;
  };
  for (const auto& step : steps) {
    const json::json_pointer pointer(step.pointer);
    // Asked for first, so that the reply before the change is the one kept.
    const json before = state();
    ASSERT_EQ(before.value("ok", false), true) << before;
    EXPECT_NE(before.contains(pointer) ? before[pointer] : json(), step.shown) << step.what;
    ASSERT_EQ(client.request({{"op", "invoke"}, {"cmd", "change"}, {"args", {{"what", step.what}}}}),
              json({{"ok", true}, {"value", nullptr}}))
        << step.what;
    const json after = state();
    ASSERT_TRUE(after.contains(pointer)) << step.what << ": " << after;
    EXPECT_EQ(after[pointer], step.shown) << step.what;
  }
}

}  // namespace
}  // namespace shell::platform::testing
