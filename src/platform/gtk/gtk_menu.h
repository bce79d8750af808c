#pragma once
// The application menu as a GTK menu bar: items, check items, separators, submenus and the predefined
// items (quit, editing, window and application items; gtk_system_items.h), with their accelerators in the
// application's accelerator group. Main thread.

#include <vector>

#include "platform/app.h"

typedef struct _GtkWidget GtkWidget;

namespace shell::platform::gtk {

class GtkApp;
class GtkWebWindow;

// A new menu bar for `window`; item activations reach `app.menu_activated` with the event's time, predefined
// items act on the window (or the application) themselves.
GtkWidget* build_menu_bar(GtkApp& app, GtkWebWindow& window, const std::vector<MenuItem>& items);

// "CmdOrCtrl+Shift+R" in GTK's accelerator notation ("<Primary><Shift>r"), a one-character key by its key
// name ("CmdOrCtrl+," is "<Primary>comma"); empty when it names no key.
std::string gtk_accelerator(const std::string& accelerator);

// The item of the predefined `role` in a menu bar built above; null when it has none.
GtkWidget* find_predefined_item(GtkWidget* menu_bar, const std::string& role);

}  // namespace shell::platform::gtk
