#pragma once
// The predefined items of the application menu that act on windows and on the application, as GTK offers
// them: "minimize" iconifies the window, "zoom" maximises it or gives it back its size, "fullscreen" enters
// or leaves full screen, "close_window" asks to close it as its close button does, "bring_all_to_front"
// presents every shown window, "hide" hides every window. Main thread.

#include <cstdint>
#include <string>

namespace shell::platform::gtk {

class GtkApp;
class GtkWebWindow;

// Runs the item of `role` chosen in `window`'s menu bar at event time `time` (0: unknown); false for a role
// that is not one of these.
bool run_system_item(GtkApp& app, GtkWebWindow& window, const std::string& role, std::uint32_t time);

}  // namespace shell::platform::gtk
