#pragma once
// The permission manifests carried in the embedded configuration: the application's own ("__app-acl__") and
// the framework's. Permission names follow one rule: "allow-" or "deny-" followed by the command with every
// "_" replaced by "-"; an allow- permission allows exactly its command, a deny- permission denies exactly it.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/permissions.h"

namespace shell::config {

inline constexpr const char* APP_ACL = "__app-acl__";

// The application's page commands. `pick_backup` is declared but has no handler and is granted nowhere.
inline constexpr std::array<std::string_view, 16> APP_COMMANDS = {
    "app_info",       "check_update",
    "install_update", "open_data_dir",
    "open_external",  "open_folder",
    "open_ics",       "pick_backup",
    "pick_file",      "pick_folder",
    "resources",      "restart_app",
    "set_pref",       "show_notification_test",
    "skip_version",   "update_progress",
};

// "allow-set-pref" for ("allow", "set_pref").
std::string permission_name(std::string_view action, std::string_view command);

// A manifest of one allow- and one deny- permission per command, with an optional default set.
platform::PermissionManifest commands_manifest(std::span<const std::string_view> commands,
                                               std::optional<std::vector<std::string>> default_set);

// "__app-acl__": 32 permissions, no default set, no permission sets.
platform::PermissionManifest app_manifest();

// The framework's manifests and its services': "core", "core:app", ..., "window-state".
platform::Manifests framework_manifests();

// Everything the configuration carries: the application's manifest and the framework's.
platform::Manifests permission_manifests();

}  // namespace shell::config
