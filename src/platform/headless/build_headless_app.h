#pragma once
// The headless backend's application builder. The backend itself is chosen at run time by `build_app`
// (platform/backend).

#include <expected>
#include <memory>
#include <string>

#include "platform/app_base.h"

namespace shell::platform::headless {

// `build_app` of the headless backend, whose `create_updater` uses `make_updater`.
std::expected<std::unique_ptr<App>, std::string> build_headless_app(const Services& services,
                                                                    AppConfig config,
                                                                    UpdaterFactory make_updater);

}  // namespace shell::platform::headless
