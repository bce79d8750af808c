#pragma once
// What the shell's sequences ask of the menu-bar icon. Without an icon (none was built) they do nothing.

#include <string_view>

namespace shell::state {
struct AppState;
}

namespace shell::ui {

// Shows `text` as the status line of the menu-bar menu. Any thread.
void set_tray_status_text(state::AppState& state, std::string_view text);

// Shows or hides the menu-bar icon. Any thread.
void set_tray_visible(state::AppState& state, bool visible);

}  // namespace shell::ui
