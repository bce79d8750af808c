#pragma once
// The calls page commands make into subsystems built beside the page bridge: the menu-bar icon, the Dock
// badge, the application menu, updates, contact photos, notifications and the resource monitor. Every such
// call goes through this one file; a function whose subsystem does not exist yet keeps the page command's
// behaviour at its simplest (nothing happens, or the figures and failures of an absent subsystem).

#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "state/notice.h"

namespace shell::main {
struct AppState;
}

namespace shell::bridge {

// Shows or hides the menu-bar icon. Main thread.
void set_tray_visible(main::AppState& state, bool visible);
// Redraws the Dock badge from the `dockBadge` setting. Main thread.
void update_dock_badge(main::AppState& state);
// Rebuilds and installs the application menu in the current language; failures are ignored.
void build_app_menu(main::AppState& state);
// Sets the menu-bar menu's texts in the current language and forgets the last badge drawn.
void retranslate_tray(main::AppState& state);
// Weighs the current update offer against the settings and the skipped version.
void offer_update(main::AppState& state);
// Starts an update check on a thread of its own; logs its failure. Returns at once.
void check_updates_in_background(std::shared_ptr<main::AppState> state);
// Starts a contact-photo export pass unless one runs. Returns at once.
void spawn_avatar_export(std::shared_ptr<main::AppState> state);
// The body of the test notification's thread: shows `notice`, dropping the result.
void show_test_notice(std::shared_ptr<main::AppState> state, ui::Notice notice);
// Starts a refresh of the resource figures unless one runs. Returns at once.
void start_resource_refresh(std::shared_ptr<main::AppState> state);

// The current resource figures in their page form (the `resources` reply). Any thread.
nlohmann::ordered_json resource_snapshot_json(main::AppState& state);
// The update state in its page form, as JSON text. Any thread.
std::string update_state_json(main::AppState& state);
// Runs an update check and waits for it: the update state as JSON text after a successful check, or the
// translated failure text (the client's own error is logged). Blocks; never on the main thread.
std::expected<std::string, std::string> check_for_update(std::shared_ptr<main::AppState> state);
// Installs the pending update: the message text when the installation ends early, none when the application
// restarts into the new version (no reply). Blocks; never on the main thread.
std::optional<std::string> install_pending_update(std::shared_ptr<main::AppState> state);
// Skips `version` (trimmed; empty clears the skip) and answers the update state as JSON text.
std::string skip_version(main::AppState& state, const std::string& version);

}  // namespace shell::bridge
