#include "platform/permission_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/permission_manifests.h"
#include "config/permissions.h"

namespace shell::config {
namespace {

constexpr std::uint16_t PORT = 4321;
const std::string CORE_PAGE = "http://127.0.0.1:4321/app/settings";
const std::string LOCAL_PAGE = std::string(platform::LOCAL_ORIGIN) + "/index.html";

bool allowed(const std::string& window, const std::string& url, const std::string& command) {
  static const platform::Manifests manifests = permission_manifests();
  return platform::command_allowed(manifests, {bridge_capability(PORT)}, {window, url}, command);
}

struct Case {
  const char* window;
  std::string url;
  const char* command;
  bool allowed;
};

TEST(PermissionCheck, GrantsTheBridgeToMainWindowPagesOfTheCoreAndLocalOriginsOnly) {
  const Case cases[] = {
      {"main", CORE_PAGE, "set_pref", true},
      {"main", "http://127.0.0.1:4321/thread/12?x#y", "set_pref", true},
      {"main", "http://127.0.0.1:4321", "app_info", true},
      {"main", LOCAL_PAGE, "set_pref", true},
      {"main", "http://127.0.0.1:4322/app/settings", "set_pref", false},
      {"main", "http://localhost:4321/app/settings", "set_pref", false},
      {"main", "https://127.0.0.1:4321/app/settings", "set_pref", false},
      {"main", "http://127.0.0.1/app/settings", "set_pref", false},
      {"main", "http://127.0.0.1:4321@attacker.example/", "set_pref", false},
      {"main", "app://localhost:8080/index.html", "set_pref", false},
      {"main", "not a url", "set_pref", false},
      {"settings", CORE_PAGE, "set_pref", false},
      {"settings", LOCAL_PAGE, "set_pref", false},
      {"main", CORE_PAGE, "pick_backup", false},
      {"main", LOCAL_PAGE, "pick_backup", false},
      {"main", CORE_PAGE, "drop_everything", false},
      {"main", CORE_PAGE, "core:window|start_dragging", true},
      {"main", CORE_PAGE, "core:window|internal_toggle_maximize", true},
      {"main", CORE_PAGE, "core:window|close", false},
      {"main", CORE_PAGE, "core:window|minimize", false},
      {"main", CORE_PAGE, "core:window|set_title", false},
      {"main", CORE_PAGE, "core:window|toggle_maximize", false},
      {"main", CORE_PAGE, "core:event|listen", true},
      {"main", CORE_PAGE, "core:event|unlisten", true},
      {"main", CORE_PAGE, "core:event|emit", false},
      {"main", CORE_PAGE, "core:window|set_pref", false},
      {"main", CORE_PAGE, "__app-acl__|set_pref", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(allowed(c.window, c.url, c.command), c.allowed) << c.window << " " << c.url << " " << c.command;
  }
}

TEST(PermissionCheck, AllowsTheFifteenShellCommandsFromTheCoreAndTheEmbeddedPages) {
  for (const std::string& page : {CORE_PAGE, LOCAL_PAGE}) {
    int granted = 0;
    for (std::string_view command : APP_COMMANDS) {
      bool expected = command != "pick_backup";
      EXPECT_EQ(allowed("main", page, std::string(command)), expected) << page << " " << command;
      granted += expected;
    }
    EXPECT_EQ(granted, 15);
  }
}

TEST(PermissionCheck, RefusesEveryCommandOfTheFrameworkServices) {
  const platform::Manifests manifests = permission_manifests();
  for (const char* owner : {"dialog", "notification", "updater", "autostart", "window-state"}) {
    ASSERT_TRUE(manifests.contains(owner)) << owner;
    for (const auto& [id, permission] : manifests.at(owner).permissions) {
      for (const std::string& command : permission.commands_allowed) {
        for (const std::string& page : {CORE_PAGE, LOCAL_PAGE}) {
          EXPECT_FALSE(allowed("main", page, std::string(owner) + "|" + command)) << owner << "|" << command;
        }
      }
    }
  }
}

TEST(PermissionCheck, LetsADenialWinOverAnyGrant) {
  platform::Capability deny = bridge_capability(PORT);
  deny.permissions = {"deny-set-pref"};
  const std::vector<platform::Capability> capabilities = {bridge_capability(PORT), deny};
  const platform::Manifests manifests = permission_manifests();
  EXPECT_FALSE(platform::command_allowed(manifests, capabilities, {"main", CORE_PAGE}, "set_pref"));
  EXPECT_TRUE(platform::command_allowed(manifests, capabilities, {"main", CORE_PAGE}, "app_info"));
}

TEST(PermissionCheck, ExpandsDefaultSetsAcrossOwners) {
  platform::Capability capability = bridge_capability(PORT);
  capability.permissions = {"core:default"};
  const platform::Manifests manifests = permission_manifests();
  const platform::Caller caller{"main", CORE_PAGE};
  EXPECT_TRUE(platform::command_allowed(manifests, {capability}, caller, "core:app|version"));
  EXPECT_TRUE(platform::command_allowed(manifests, {capability}, caller, "core:window|is_visible"));
  EXPECT_FALSE(platform::command_allowed(manifests, {capability}, caller, "core:window|close"));
  EXPECT_FALSE(platform::command_allowed(manifests, {capability}, caller, "dialog|open"));
}

TEST(PermissionCheck, AcceptsOnlyCapabilitiesWhoseIdentifiersNameSomething) {
  const platform::Manifests manifests = permission_manifests();
  const std::pair<const char*, bool> cases[] = {
      {"allow-app-info", true},      {"deny-pick-backup", true},       {"core:window:allow-close", true},
      {"core:default", true},        {"dialog:default", true},         {"", false},
      {"allow-nothing", false},      {"core:window:", false},          {":allow-close", false},
      {"nosuch:allow-close", false}, {"core:window:allow-fly", false}, {"core:app:default:x", false},
  };
  for (const auto& [identifier, valid] : cases) {
    platform::Capability capability{.identifier = "test", .permissions = {identifier}};
    EXPECT_EQ(platform::check_capability(manifests, capability).has_value(), valid)
        << '"' << identifier << '"';
  }
}

}  // namespace
}  // namespace shell::config
