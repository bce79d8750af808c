#pragma once
// The headless backend's application builder, and the pieces of a launch every Linux backend reads the same
// way. The backend itself is chosen at run time by `build_app` (platform/backend).

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/linux/single_instance.h"

namespace shell::platform::headless {

// `build_app` of the headless backend.
std::expected<std::unique_ptr<App>, std::string> build_headless_app(const Services& services,
                                                                    AppConfig config);

// The links of BREVANTO_DESKTOP_EARLY_URLS (a JSON array of texts), honoured in test runs only.
std::vector<std::string> early_urls();

// Hands this launch to a running instance and ends the process (status 0 once it took the launch, 1 when it
// did not), or returns the listener of the first one (none when single-instance activation is unavailable).
std::unique_ptr<linux::SingleInstanceListener> claim_instance(const std::string& identifier,
                                                              const std::vector<std::string>& args);

}  // namespace shell::platform::headless
