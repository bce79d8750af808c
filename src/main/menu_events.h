#pragma once
// The one handler of menu events (application menu and menu-bar menu share their ids) and the pause switch of
// the menu-bar menu, which asks the core to pause or resume fetching.

#include <memory>
#include <string>

#include "platform/app.h"
#include "state/app_state.h"
#include "state/tray_state.h"

namespace shell::main {

// Runs the action of a menu id; unknown ids do nothing. Main thread; never blocks.
void on_menu_event(platform::App& app, const std::string& id);

// Starts one pause request unless one runs: disables the pause item and asks for the opposite of the shown
// state (a pause before the first status).
void request_pause_toggle(const std::shared_ptr<state::AppState>& state);

// The pause thread: runs "pause on|off", logs the outcome, shows the new state, frees the item and wakes the
// status poller.
void run_pause_request(std::shared_ptr<state::CoreContext> core, std::shared_ptr<state::TrayState> tray,
                       bool requested);

// The update check of the menu item; connected to the update subsystem when it exists.
void start_check_updates_from_menu(const std::shared_ptr<state::AppState>& state);
// The menu-bar icon's events: a click or the pointer entering it refreshes the resource line.
void on_tray_icon_event(platform::App& app, platform::TrayEventKind kind);

}  // namespace shell::main
