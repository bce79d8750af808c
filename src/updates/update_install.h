#pragma once
// Downloading the pending update's package (in advance, or for an install) and installing it. Blocking;
// any thread but the main one.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/app_state.h"

namespace shell::updates {

// The client's download of `release` (a verified package file), reporting progress as download `number`
// (the generation rule).
std::expected<platform::PackageFile, std::string> download_update_with_progress(
    state::AppState& state, const state::UpdateRecord& release, std::uint64_t number);

// Thread body: downloads `release` ahead and keeps the package in `downloaded`; logs a failure. Clears
// `predownload_running` at its end.
void predownload_update(std::shared_ptr<state::AppState> state, state::UpdateRecord release);

// Installs the pending update (checking first when none is pending), reusing a package downloaded ahead
// for the same version. Returns the error text of an install that ended early; none once a finished install,
// successful or failed, has stopped the children and asked for the restart (the caller then answers nothing).
// A second call while one runs returns "Обновление уже ставится".
std::optional<std::string> install_pending_update(state::AppState& state);

}  // namespace shell::updates
