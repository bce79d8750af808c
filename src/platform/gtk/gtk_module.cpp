/*
 * Exposes build_gtk_app under an unmangled C name for dlsym, handing the result back through an
 * out parameter.
 */
#include "platform/gtk/gtk_module.h"

#include "platform/gtk/build_gtk_app.h"

extern "C" void brevanto_build_gtk_app(const shell::platform::Services& services,
                                       shell::platform::AppConfig& config,
                                       const shell::platform::UpdaterFactory& make_updater,
                                       shell::platform::gtk::BuiltApp& result) {
  result = shell::platform::gtk::build_gtk_app(services, std::move(config), make_updater);
}
