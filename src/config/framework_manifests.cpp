// The framework's own manifests and those of its services. The application grants only four of these
// permissions to pages (window dragging, zoom toggling, listening and unlistening); the rest is the
// framework's data, declared so that every framework command has a permission a capability could name.

#include <string>
#include <vector>

#include "config/permission_manifests.h"

namespace shell::config {
namespace {

// One row per permission owner: the commands it declares and the part of them its "default" set
// allows.
struct OwnerCommands {
  const char* owner;
  // Each command here yields one allow- and one deny- permission through commands_manifest.
  std::vector<std::string_view> commands;
  std::vector<std::string_view> default_commands;  // allowed by the owner's "default" set
};

// Built once on the first call as a function-local static; later calls return the same table, so
// the row order below fixes the order of the "core" default set.
const std::vector<OwnerCommands>& owner_commands() {
  // Nine "core:" rows followed by five service rows; only the "core:" rows feed the aggregate
  // "core" default set.
  static const std::vector<OwnerCommands> table = {
      {"core:app",
       {"version", "name", "identifier", "app_show", "app_hide", "default_window_icon", "set_app_theme"},
       {"version", "name", "identifier"}},
      {"core:event", {"listen", "unlisten", "emit", "emit_to"}, {"listen", "unlisten", "emit", "emit_to"}},
      {"core:image",
       {"new", "from_bytes", "from_path", "rgba", "size"},
       {"new", "from_bytes", "rgba", "size"}},
      {"core:menu",
       {"new", "append", "prepend", "insert", "remove", "items", "popup", "set_as_app_menu",
        "set_as_window_menu", "set_text", "set_enabled"},
       {"new", "append", "prepend", "insert", "remove", "items", "popup"}},
      {"core:path",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"},
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
        "is_absolute"}},
      {"core:resources", {"close"}, {"close"}},
      {"core:tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
        "set_visible"},
       {"new", "get_by_id", "remove_by_id"}},
      {"core:webview",
       {"create_webview", "create_webview_window", "get_all_webviews", "webview_position", "webview_size",
        "print", "set_webview_focus", "set_webview_zoom", "reparent"},
       {"get_all_webviews", "webview_position", "webview_size"}},
      {"core:window",
       {"create",
        "get_all_windows",
        "scale_factor",
        "inner_position",
        "outer_position",
        "inner_size",
        "outer_size",
        "is_fullscreen",
        "is_minimized",
        "is_maximized",
        "is_focused",
        "is_visible",
        "title",
        "theme",
        "center",
        "set_title",
        "set_size",
        "set_position",
        "set_focus",
        "set_always_on_top",
        "set_decorations",
        "set_fullscreen",
        "show",
        "hide",
        "minimize",
        "unminimize",
        "maximize",
        "unmaximize",
        "toggle_maximize",
        "internal_toggle_maximize",
        "start_dragging",
        "close",
        "destroy"},
       {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
        "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_visible", "title", "theme"}},
      {"autostart", {"enable", "disable", "is_enabled"}, {"enable", "disable", "is_enabled"}},
      {"dialog",
       {"open", "save", "message", "ask", "confirm"},
       {"open", "save", "message", "ask", "confirm"}},
      {"notification",
       {"notify", "request_permission", "is_permission_granted"},
       {"notify", "request_permission", "is_permission_granted"}},
      {"updater",
       {"check", "download", "install", "download_and_install"},
       {"check", "download", "install", "download_and_install"}},
      {"window-state",
       {"save_window_state", "restore_state", "filename"},
       {"save_window_state", "restore_state", "filename"}},
  };
  // The rows are kept by reference, so the string_view commands point at string literals, which
  // last for the whole run.
  return table;
}

}  // namespace

// Each owner gets an allow- and a deny- permission per command, plus a default set of the allow-
// names of its default commands; core:app's default set is allow-version, allow-name,
// allow-identifier.
platform::Manifests framework_manifests() {
  platform::Manifests manifests;
  // "core" declares no command of its own: its default set gathers the default sets of the core owners.
  std::vector<std::string> core_default;
  for (const auto& entry : owner_commands()) {
    std::vector<std::string> default_set;
    for (std::string_view command : entry.default_commands)
      default_set.push_back(permission_name("allow", command));
    manifests.emplace(entry.owner, commands_manifest(entry.commands, std::move(default_set)));
    // Only "core:" owners join the aggregate; service owners such as "dialog" keep their own
    // default set outside it.
    if (std::string_view(entry.owner).starts_with("core:"))
      core_default.push_back(std::string(entry.owner) + ":default");
  }
  // "core" gets only this default set and no permissions of its own.
  manifests.emplace("core", platform::PermissionManifest{.default_set = std::move(core_default)});
  return manifests;
}

}  // namespace shell::config
