#pragma once
// Installing a downloaded and verified package over the application.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "updates/update_state.h"

namespace shell::updates {

// Installs `bytes` for `update`; blocks until done. Fails with the installer's message.
std::expected<void, std::string> install_package(const UpdateRecord& update,
                                                 const std::vector<std::uint8_t>& bytes);

}  // namespace shell::updates
