#pragma once
// Loads the desktop backend's module (platform/gtk/gtk_module.h) from beside the running executable.

#include <expected>
#include <string>

#include "platform/gtk/gtk_module.h"

namespace shell::platform::backend {

using BuildDesktopApp = decltype(&brevanto_build_gtk_app);

// The module's entry. Every symbol of the module is bound as it loads, so one the executable lacks fails
// here, named, and never at a later call. The module stays loaded until the process ends. Fails with the
// loader's text when the file is missing or cannot be loaded, or when it has no entry. Main thread, once.
std::expected<BuildDesktopApp, std::string> load_desktop_module();

}  // namespace shell::platform::backend
