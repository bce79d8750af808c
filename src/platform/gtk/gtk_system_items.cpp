/*
 * Carries out the window and application roles of predefined menu items on GTK windows. It reports
 * whether it recognised a role, so the menu can fall back to editing commands. Each recognised
 * role is recorded in the app's trace.
 */
#include "platform/gtk/gtk_system_items.h"

#include <gtk/gtk.h>

#include "platform/gtk/gtk_app.h"
#include "platform/gtk/gtk_window.h"

namespace shell::platform::gtk {
namespace {

GdkWindowState window_state(GtkWidget* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  // A widget not yet realised has no GdkWindow; its state then reads as empty, so "fullscreen"
  // enters full screen.
  return gdk_window != nullptr ? gdk_window_get_state(gdk_window) : GdkWindowState(0);
}

}  // namespace

bool run_system_item(GtkApp& app, GtkWebWindow& window, const std::string& role, std::uint32_t time) {
  auto* gtk_window = GTK_WINDOW(window.widget());
  if (role == "minimize") {
    gtk_window_iconify(gtk_window);
  } else if (role == "zoom") {
    if (gtk_window_is_maximized(gtk_window))
      gtk_window_unmaximize(gtk_window);
    else
      gtk_window_maximize(gtk_window);
  } else if (role == "fullscreen") {
    if ((window_state(window.widget()) & GDK_WINDOW_STATE_FULLSCREEN) != 0)
      gtk_window_unfullscreen(gtk_window);
    else
      gtk_window_fullscreen(gtk_window);
  } else if (role == "close_window") {
    // The same delete event the window's close button sends, so the close handler decides.
    gtk_window_close(gtk_window);
  } else if (role == "bring_all_to_front") {
    // Minimised windows stay where they are, as the item leaves them elsewhere.
    for (const auto& shown : app.gtk_windows())
      if (shown->is_visible() && !shown->is_minimized()) shown->present_now({.time = time});
  } else if (role == "hide") {
    // Every window is hidden, whether shown or not; each hide's result is discarded.
    for (const auto& shown : app.gtk_windows()) (void)shown->hide();
  } else {
    // An unknown role leaves no trace record, and the caller tries its own roles.
    return false;
  }
  app.trace().record("menu.system", {{"label", window.label()}, {"role", role}});
  return true;
}

}  // namespace shell::platform::gtk
