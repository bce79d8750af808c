/*
 * Forwards a status text or a visibility change to the menu-bar icon, looked up under the tray
 * mutex, and acts only when an icon exists.
 */
#include "ui/tray_status.h"

#include <string>

#include "state/app_state.h"
#include "ui/tray.h"

namespace shell::ui {

void set_tray_status_text(state::AppState& state, std::string_view text) {
  if (const auto tray = ui::get_tray_state(state)) tray->tray->set_item_text("status", std::string(text));
}

void set_tray_visible(state::AppState& state, bool visible) {
  if (const auto tray = ui::get_tray_state(state)) tray->tray->set_visible(visible);
}

}  // namespace shell::ui
