#pragma once
// The update side of the page commands: each returns what the command replies. Blocking ones (check,
// install) run off the main thread; the others run at once on the caller's thread.

#include <optional>
#include <string>

#include "state/app_state.h"

namespace shell::updates {

// `check_update`: the update state object as JSON text, or the translated failure text (logging
// "update: {}").
std::expected<std::string, std::string> check_update_command(state::AppState& state);

// `install_update`: the installer's message text when the install ended early; none when the application is
// restarting (no reply).
std::optional<std::string> install_update_command(state::AppState& state);

// `update_progress`: the update state object as JSON text.
std::string update_progress_command(state::UpdateState& update);

// `skip_version`: stores the trimmed version as `skippedVersion` (empty: the skip is cleared), drops a
// package downloaded for it, reports "skipped", logs "update: пропустить {}", re-runs the offer, and returns
// the update state object as JSON text.
std::string skip_version_command(state::AppState& state, const std::string& version);

}  // namespace shell::updates
