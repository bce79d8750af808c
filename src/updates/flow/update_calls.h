#pragma once
// The update machinery's calls outside its folder (the menu-bar item, notices, core events, stopping the
// children, the restart), made through the hooks that setup hands `start_updates`. A missing hook makes its
// call a no-op (the restart falls back to the application handle's). Any thread.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "state/app_state.h"
#include "state/notice.h"

namespace shell::updates {

// Stores the hooks; setup calls it once (through `start_updates`), tests call it directly.
void set_update_hooks(main::AppState& state, UpdateHooks hooks);

// With a version: the menu-bar item "update" offers it; none: the item is taken out.
void set_tray_update_offer(main::AppState& state, std::optional<std::string> version);
// The item "update" shows `text`, disabled (download and install stages).
void set_tray_update_stage(main::AppState& state, const std::string& text);
// Shows one notice now; true when the system took it.
bool show_notice(main::AppState& state, const ui::Notice& notice);
// Reports the core event "update" with `props` on a thread of its own.
void report_update_event(main::AppState& state, nlohmann::json props);
// Stops every child and sets `quitting`; blocks.
void stop_children_for_install(main::AppState& state);
// Starts the application anew; this process ends.
void restart_after_install(main::AppState& state);

}  // namespace shell::updates
