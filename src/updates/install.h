#pragma once
// Installing a downloaded and verified package over the application's bundle.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/app.h"
#include "state/update_state.h"

namespace shell::updates {

// Installs `package` for `update` with the framework's updater client (which verifies it again); blocks
// until done. Fails with the client's message; the bundle is then as it was. Any thread but the main one.
std::expected<void, std::string> install_package(platform::App& app, const state::UpdateRecord& update,
                                                 const platform::PackageFile& package);

}  // namespace shell::updates
