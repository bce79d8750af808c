// A build without the desktop libraries: every run is headless.

#include "platform/headless/build_headless_app.h"
#include "platform/updater/app_updater.h"

namespace shell::platform {

std::expected<std::unique_ptr<App>, std::string> build_app(const Services& services, AppConfig config) {
  return headless::build_headless_app(services, std::move(config), updater::make_app_updater);
}

}  // namespace shell::platform
