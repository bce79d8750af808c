#pragma once
// Hands an address, a file or a folder to the system's default program.

#include <expected>
#include <string>

#include "platform/app.h"

namespace shell::ui {

// Starts the system's opener for `target` through the application (never through a shell) and does not wait
// for it. A target starting with "-" is refused, since an opener would read it as an option. The result is
// only the error of starting the opener. Any thread.
std::expected<void, std::string> open_with_system(platform::App& app, const std::string& target);

}  // namespace shell::ui
