#pragma once
// The status poller: about every 30 s asks the core for its status (HTTP on loopback, else the command) and
// shows it in the menu-bar menu, icon, tooltip, Dock badge and Dock icon.

#include <memory>
#include <optional>

#include "state/app_state.h"
#include "status/status.h"
#include "util/clock.h"

namespace shell::ui {

// One fetch: HTTP when the page is ready (a reply with code 200 decides), else or after an HTTP failure the
// core command "status --json". Failures are logged; the result is then none.
std::optional<state::Status> fetch_status(state::AppState& state);

// One poll's display of a status read (pause item, estimate, line, badge, Dock icon, last status, Dock
// badge), or of none (the "unknown" line only).
void show_status(state::AppState& state, state::TrayState& tray, const std::optional<state::Status>& status);

// The loop: ends when quitting is set or there is no menu-bar icon. Waits between polls on `clock`.
void run_status_poller(std::shared_ptr<state::AppState> state, util::Clock& clock = util::real_clock());
// Thread entry.
void status_poller_thread(std::shared_ptr<state::AppState> state, util::Clock& clock);

}  // namespace shell::ui
