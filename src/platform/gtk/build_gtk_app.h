#pragma once
// The desktop backend's application builder: GTK 3 with one WebKitGTK web view per window.

#include <expected>
#include <memory>
#include <string>

#include "platform/app_base.h"

namespace shell::platform::gtk {

// `build_app` of the desktop backend. Fails when GTK cannot open the display. Main thread, once.
// `create_updater` uses `make_updater`.
std::expected<std::unique_ptr<App>, std::string> build_gtk_app(const Services& services, AppConfig config,
                                                               UpdaterFactory make_updater);

}  // namespace shell::platform::gtk
