// The application builder of the headless backend.

#include "platform/headless/build_headless_app.h"
#include "platform/headless/headless_app.h"
#include "platform/linux/launch.h"

namespace shell::platform::headless {

std::expected<std::unique_ptr<App>, std::string> build_headless_app(const Services& services,
                                                                    AppConfig config,
                                                                    UpdaterFactory make_updater) {
  // Building is shared with the Linux launch code; this backend only names HeadlessApp as the type
  // and passes the updater factory through.
  return linux::build_launched_app<HeadlessApp>(services, std::move(config), std::move(make_updater));
}

}  // namespace shell::platform::headless
