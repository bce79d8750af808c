#pragma once
// The update machinery's calls outside its folder (the menu-bar item, notices, core events, stopping the
// children, the restart), made through the application's services (state/services.h, `AppState::services`).
// Any thread.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "state/notice.h"
#include "state/services.h"

namespace shell::updates {

// With a version: the menu-bar item "update" offers it; none: the item is taken out.
void set_tray_update_offer(state::Services& services, std::optional<std::string> version);
// The item "update" shows `text`, disabled (download and install stages).
void set_tray_update_stage(state::Services& services, const std::string& text);
// Shows one notice now; true when the system took it.
bool show_notice(state::Services& services, const state::Notice& notice);
// Reports the core event "update" with `props` on a thread of its own.
void report_update_event(state::Services& services, nlohmann::json props);
// Stops every child and sets `quitting`; blocks.
void stop_children_for_install(state::Services& services);
// Starts the application anew; this process ends.
void restart_after_install(state::Services& services);

}  // namespace shell::updates
