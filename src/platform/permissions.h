#pragma once
// The framework's permission model for page commands: manifests declare permissions per command owner, one
// capability grants some of them to pages of given windows and origins, and the layer checks every call
// against the granted capabilities before the shell's command handler sees it.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace shell::platform {

struct Permission {
  std::string identifier;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
};

struct PermissionManifest {
  std::optional<std::vector<std::string>> default_set;
  std::map<std::string, Permission> permissions;  // by identifier
  std::map<std::string, std::vector<std::string>> permission_sets;
};

// Manifests keyed by owner: "__app-acl__" for the application's own commands, "core:window", ... for the
// framework's.
using Manifests = std::map<std::string, PermissionManifest>;

struct Capability {
  std::string identifier;
  std::string description;
  bool local = false;                       // pages served from the embedded files
  std::vector<std::string> remote_origins;  // e.g. "http://127.0.0.1:4321"
  std::vector<std::string> windows;
  std::vector<std::string> permissions;  // "allow-app-info", "core:window:allow-start-dragging", ...
};

// Who calls: the window's label and the calling page's address.
struct Caller {
  std::string window_label;
  std::string url;
};

// The origin of the embedded pages served on the application's own origin.
inline constexpr const char* LOCAL_ORIGIN = "app://localhost";

}  // namespace shell::platform
