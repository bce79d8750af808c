#include "platform/gtk/gtk_display_loss.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/gtk/gtk_app.h"

namespace shell::platform::gtk {
namespace {

std::atomic<GtkApp*> g_app{nullptr};
std::atomic<bool> g_lost{false};

// GTK talks to the display on the main thread, so Xlib calls this there. Should another thread meet the
// broken connection meanwhile, it waits for the first one to end the process: returning would end it at once.
int on_connection_error(Display* display) {
  if (g_lost.exchange(true))
    for (;;) ::pause();
  const std::string name =
      display != nullptr && DisplayString(display) != nullptr ? DisplayString(display) : "";
  if (GtkApp* app = g_app.load()) app->end_without_display(name);
  ::_exit(1);
}

}  // namespace

void watch_display(GtkApp& app) {
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) return;
  g_app.store(&app);
  XSetIOErrorHandler(on_connection_error);
}

}  // namespace shell::platform::gtk
