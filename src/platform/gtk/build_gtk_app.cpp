#include "platform/gtk/build_gtk_app.h"

#include <gtk/gtk.h>

#include "platform/gtk/gtk_app.h"
#include "platform/linux/launch.h"

namespace shell::platform::gtk {

std::expected<std::unique_ptr<App>, std::string> build_gtk_app(const Services& services, AppConfig config,
                                                               UpdaterFactory make_updater) {
  // GDK takes the launch's startup id out of the environment when it opens the display.
  std::string activation_token = linux::activation_token_from_environment();
  // GTK reads no arguments of ours: the launch arguments stay the application's.
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");
  return linux::build_launched_app<GtkApp>(services, std::move(config), std::move(make_updater),
                                           std::move(activation_token));
}

}  // namespace shell::platform::gtk
