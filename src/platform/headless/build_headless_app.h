#pragma once
// The headless backend's application builder. The backend itself is chosen at run time by `build_app`
// (platform/backend).

#include <expected>
#include <memory>
#include <string>

#include "platform/app.h"

namespace shell::platform::headless {

// `build_app` of the headless backend.
std::expected<std::unique_ptr<App>, std::string> build_headless_app(const Services& services,
                                                                    AppConfig config);

}  // namespace shell::platform::headless
