// The backend chosen at run time: the desktop one when a display is reachable and the run does not ask for
// the headless one. The desktop backend is a module loaded only then (desktop_module.h).

#include <cstdlib>
#include <string>

#include "platform/backend/desktop_module.h"
#include "platform/headless/build_headless_app.h"
#include "platform/updater/app_updater.h"

namespace shell::platform {
namespace {

bool set_and_not_empty(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

bool wants_desktop() {
  const char* headless = std::getenv("BREVANTO_DESKTOP_HEADLESS");
  if (headless != nullptr && std::string(headless) == "1") return false;
  return set_and_not_empty("DISPLAY") || set_and_not_empty("WAYLAND_DISPLAY");
}

}  // namespace

std::expected<std::unique_ptr<App>, std::string> build_app(const Services& services, AppConfig config) {
  if (!wants_desktop())
    return headless::build_headless_app(services, std::move(config), updater::make_app_updater);
  const auto build_desktop_app = backend::load_desktop_module();
  if (!build_desktop_app) return std::unexpected(build_desktop_app.error());
  gtk::BuiltApp app = std::unexpected(std::string());
  (*build_desktop_app)(services, config, updater::make_app_updater, app);
  return app;
}

}  // namespace shell::platform
