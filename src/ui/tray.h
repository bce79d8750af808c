#pragma once
// The menu-bar icon: built once by setup, changed by the status poller, the pause request, the update offer,
// preference changes and the quit sequence. The operations take the icon's state, which callers get through
// `get_tray_state` (none when no icon was built); the framework's failures to change a text, state, icon or
// tooltip are ignored. Any thread.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"
#include "state/app_state.h"
#include "state/tray_state.h"

namespace shell::ui {

inline constexpr std::size_t TRAY_UPDATE_INDEX = 7;

// The menu as built (the update item left out), texts translated now.
std::vector<platform::MenuItem> tray_menu_items(const std::string& version);
// The update item as built, out of the menu.
platform::MenuItem tray_update_item();

// Makes the icon (id "tray") with its menu and the built-in icon, hidden at once when `menubarIcon` is off.
// The caller stores the result in `AppState::tray`.
std::expected<std::shared_ptr<state::TrayState>, std::string> build_tray(state::AppState& state);

std::shared_ptr<state::TrayState> get_tray_state(state::AppState& state);

// Stores the pause state, sets the pause item's text for it and enables the item.
void set_fetch_paused(state::TrayState& tray, bool paused);

// Redraws icon and tooltip when the badge differs from the one last drawn.
void set_tray_badge(state::TrayState& tray, state::TrayBadge badge);

// With a version: the update item shows it and is put into the menu once. Without: the item leaves the menu
// once.
void set_tray_update_offer(state::TrayState& tray, const std::optional<std::string>& version);
// Sets the update item's text and disables it, in the menu or not.
void set_tray_update_stage(state::TrayState& tray, const std::string& text);

// After a change of language: the fixed texts again, and the next status redraws icon and tooltip.
void retranslate_tray(state::TrayState& tray);

}  // namespace shell::ui
