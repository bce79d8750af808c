#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/permission_manifests.h"
#include "config/permissions.h"
#include "platform/permission_check.h"

namespace shell::config {
namespace {

TEST(AppManifest, DeclaresAnAllowAndADenyPermissionPerCommandByTheNamingRule) {
  const platform::PermissionManifest manifest = app_manifest();
  EXPECT_FALSE(manifest.default_set.has_value());
  EXPECT_TRUE(manifest.permission_sets.empty());
  ASSERT_EQ(manifest.permissions.size(), 32u);
  for (std::string_view command : APP_COMMANDS) {
    std::string dashed(command);
    std::replace(dashed.begin(), dashed.end(), '_', '-');
    const auto& allow = manifest.permissions.at("allow-" + dashed);
    const auto& deny = manifest.permissions.at("deny-" + dashed);
    EXPECT_EQ(allow.identifier, "allow-" + dashed);
    EXPECT_EQ(allow.commands_allowed, std::vector<std::string>{std::string(command)});
    EXPECT_TRUE(allow.commands_denied.empty());
    EXPECT_TRUE(deny.commands_allowed.empty());
    EXPECT_EQ(deny.commands_denied, std::vector<std::string>{std::string(command)});
  }
}

TEST(PermissionManifests, CarryTheAppManifestAndTheFrameworkOwners) {
  std::vector<std::string> keys;
  for (const auto& [key, manifest] : permission_manifests()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"__app-acl__", "autostart", "core", "core:app", "core:event",
                                            "core:image", "core:menu", "core:path", "core:resources",
                                            "core:tray", "core:webview", "core:window", "dialog",
                                            "notification", "updater", "window-state"}));
}

TEST(BridgeCapability, GrantsTheNineteenPermissionsInOrderToWindowMain) {
  const platform::Capability capability = bridge_capability(51234);
  EXPECT_EQ(capability.identifier, "bridge");
  EXPECT_EQ(capability.description, "");
  EXPECT_TRUE(capability.local);
  EXPECT_EQ(capability.remote_origins, std::vector<std::string>{"http://127.0.0.1:51234"});
  EXPECT_EQ(capability.windows, std::vector<std::string>{"main"});
  EXPECT_EQ(capability.permissions,
            (std::vector<std::string>{
                "allow-app-info", "allow-set-pref", "allow-check-update", "allow-install-update",
                "allow-update-progress", "allow-skip-version", "allow-resources", "allow-open-data-dir",
                "allow-open-external", "allow-show-notification-test", "allow-open-ics", "allow-pick-folder",
                "allow-pick-file", "allow-open-folder", "allow-restart-app",
                "core:window:allow-start-dragging", "core:window:allow-internal-toggle-maximize",
                "core:event:allow-listen", "core:event:allow-unlisten"}));
  EXPECT_TRUE(platform::check_capability(permission_manifests(), capability).has_value());
}

}  // namespace
}  // namespace shell::config
