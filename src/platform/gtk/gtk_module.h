#pragma once
// The desktop backend as a module the executable loads only when a run chooses a display, so a headless run
// maps none of GTK, WebKitGTK and JavaScriptCore. The module holds this folder's code and links only the
// desktop libraries; every symbol of the shell it uses (the platform base, the control socket, util) it takes
// from the executable that loads it, so each process-wide static exists once.

#include <expected>
#include <memory>
#include <string>

#include "platform/app_base.h"

namespace shell::platform::gtk {

// The module's file, beside the executable in the build folder, the bundle and an installation.
inline constexpr const char* MODULE_FILE_NAME = "brevanto-desktop-gtk.so";
// The name under which the module exports the entry below.
inline constexpr const char* MODULE_ENTRY = "brevanto_build_gtk_app";

using BuiltApp = std::expected<std::unique_ptr<App>, std::string>;

}  // namespace shell::platform::gtk

// `gtk::build_gtk_app` under a C name, for dlsym: `result` receives what it returns (`config` is moved from).
// Main thread, once; fails as `build_gtk_app` does.
extern "C" void brevanto_build_gtk_app(const shell::platform::Services& services,
                                       shell::platform::AppConfig& config,
                                       const shell::platform::UpdaterFactory& make_updater,
                                       shell::platform::gtk::BuiltApp& result);
