#pragma once
// The application menu as a GTK menu bar: items, check items, separators, submenus and the predefined
// items (quit, copy, paste, …), with their accelerators in the application's accelerator group. Main thread.

#include <vector>

#include "platform/app.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace shell::platform::gtk {

class GtkApp;

// A new menu bar for a window whose page is `view`; activations reach `app.menu_activated`.
GtkWidget* build_menu_bar(GtkApp& app, WebKitWebView* view, const std::vector<MenuItem>& items);

// "CmdOrCtrl+Shift+R" in GTK's accelerator notation ("<Primary><Shift>r"); empty when it names no key.
std::string gtk_accelerator(const std::string& accelerator);

}  // namespace shell::platform::gtk
