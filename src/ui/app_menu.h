#pragma once
// The application menu: five submenus of the core's views, the shell's own actions and the system's edit and
// window items; and the structure of a menu written to the diagnostic log in test runs.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"

namespace shell::ui {

inline constexpr std::string_view SEARCH_SCRIPT =
    "(function(){if(document.getElementById('search')){document.dispatchEvent(new "
    "KeyboardEvent('keydown',{key:'"
    "k',metaKey:true,bubbles:true,cancelable:true}));}else{location.href='/';}})();";
inline constexpr std::string_view RELOAD_SCRIPT = "location.reload();";

// The menu with its titles translated now. Fails when an accelerator does not parse.
std::expected<std::vector<platform::MenuItem>, std::string> app_menu_items();

// Builds the menu and installs it in place of the application's menu; on failure the old menu stays.
// Main thread (setup and preference changes).
std::expected<void, std::string> build_app_menu(platform::App& app);

// The route a menu id opens ("about" → "/app/about", …); none for the ids with other actions.
std::optional<std::string> route_for_menu_id(std::string_view id);

// Writes one log line per entry, submenus first as "[title]" then their entries two spaces deeper.
void log_menu_tree(const std::filesystem::path& data_dir, std::string_view label,
                   const std::vector<platform::MenuItem>& entries, std::size_t depth);

}  // namespace shell::ui
