/*
 * Builds permission manifests from command lists. permission_name forms each name, and
 * commands_manifest pairs an allow- and a deny- permission per command. permission_manifests adds
 * the application's manifest under APP_ACL to the framework's manifests.
 */
#include "config/permission_manifests.h"

#include <algorithm>

namespace shell::config {

std::string permission_name(std::string_view action, std::string_view command) {
  std::string name = std::string(action) + "-" + std::string(command);
  // Only the command part is rewritten and the action keeps its characters, so ("allow",
  // "set_pref") gives "allow-set-pref".
  std::replace(name.begin() + static_cast<std::ptrdiff_t>(action.size()) + 1, name.end(), '_', '-');
  return name;
}

platform::PermissionManifest commands_manifest(std::span<const std::string_view> commands,
                                               std::optional<std::vector<std::string>> default_set) {
  platform::PermissionManifest manifest{.default_set = std::move(default_set)};
  for (std::string_view command : commands) {
    std::string allow = permission_name("allow", command);
    std::string deny = permission_name("deny", command);
    // The allow- permission carries the command in its allow list and the deny- permission carries
    // it in its deny list.
    manifest.permissions[allow] = platform::Permission{allow, {std::string(command)}, {}};
    manifest.permissions[deny] = platform::Permission{deny, {}, {std::string(command)}};
  }
  return manifest;
}

platform::PermissionManifest app_manifest() { return commands_manifest(APP_COMMANDS, std::nullopt); }

platform::Manifests permission_manifests() {
  platform::Manifests manifests = framework_manifests();
  manifests.emplace(APP_ACL, app_manifest());
  return manifests;
}

}  // namespace shell::config
