#pragma once
// The notification poller: once a minute asks the core for news of the kinds switched on and shows them,
// held back during quiet hours and merged into one summary when many are due.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "state/app_state.h"
#include "state/notice.h"
#include "util/clock.h"

namespace shell::ui {

// One poll after the core's reply (`fresh`, none when the command gave nothing): keeps the kinds on, drops
// everything without consent, holds notices in quiet hours (`minutes_now`), else shows the held and the new
// ones (or their summary). Returns what was shown.
std::vector<state::Notice> handle_notices(state::AppState& state,
                                          std::optional<std::vector<state::Notice>> fresh,
                                          std::uint32_t minutes_now);

// Runs the core's "notify" command once; none on failure (logged: a failed start every time, a failed exit
// once per run).
std::optional<std::vector<state::Notice>> fetch_notices(state::AppState& state, bool& exit_failure_logged);

// The loop, until quitting is set; its pauses run on `clock`, and quitting ends them at once. Thread body.
void run_notify_poller(std::shared_ptr<state::AppState> state, util::Clock& clock);

}  // namespace shell::ui
