/*
 * Routes a page call by its command name to one of fifteen command functions through a fixed
 * table, handing the call over by move only when a name matches.
 */
#include "bridge/dispatch.h"

#include <array>
#include <string_view>
#include <utility>

#include "bridge/commands.h"

namespace shell::bridge {
namespace {

// Names are compared exactly, case included, by a linear scan in table order.
constexpr std::array<std::pair<std::string_view, Command>, 15> COMMANDS = {{
    {"app_info", app_info},
    {"set_pref", set_pref},
    {"restart_app", restart_app},
    {"open_ics", open_ics},
    {"pick_file", pick_file},
    {"pick_folder", pick_folder},
    {"open_folder", open_folder},
    {"open_data_dir", open_data_dir},
    {"open_external", open_external},
    {"resources", resources},
    {"check_update", check_update},
    {"install_update", install_update},
    {"update_progress", update_progress},
    {"skip_version", skip_version},
    {"show_notification_test", show_notification_test},
}};

}  // namespace

bool dispatch_page_command(platform::App& app, platform::PageCall call) {
  for (const auto& [name, command] : COMMANDS) {
    if (call.command == name) {
      // The call is moved only after a match, so on a false return the caller still holds it
      // untouched.
      command(app, std::move(call));
      return true;
    }
  }
  return false;
}

}  // namespace shell::bridge
