#pragma once
// Hands an address, a file or a folder to the desktop's default handler.

#include <expected>
#include <string>

namespace shell::platform::linux {

// Starts `xdg-open` with `target` as its single argument (never through a shell) and does not wait for it;
// the child is reaped on a detached thread. A target starting with "-" is refused, since the opener would
// read it as an option. The result is only the error of starting the program. Any thread.
std::expected<void, std::string> open_with_system(const std::string& target);

}  // namespace shell::platform::linux
