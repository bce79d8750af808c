#include "ui/tray_status.h"

namespace shell::status {

// The menu-bar icon is not built yet, so there is no status line or icon to change.
void set_tray_status_text(main::AppState&, std::string_view) {}
void set_tray_visible(main::AppState&, bool) {}

}  // namespace shell::status
