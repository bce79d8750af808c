#pragma once
// The update thread: a check every six hours while automatic checks are on, a check at once when the core's
// `update-hint.json` names a newer version, and the night install of a package downloaded in advance.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "state/app_state.h"
#include "util/clock.h"

namespace shell::updates {

inline constexpr std::uint32_t MAX_INSTALL_FAILURES = 2;
inline constexpr std::uint32_t NIGHT_INSTALL_FROM = 120;   // local minutes of day, 02:00 ...
inline constexpr std::uint32_t NIGHT_INSTALL_UNTIL = 300;  // ... up to but not including 05:00
inline constexpr int UPDATE_LOOP_TICKS = 60;               // steps of UPDATE_LOOP_TICK_STEP a pass waits

// What the loop reads of the world besides the state: the monotonic clock for its waits and the local
// minutes of day for the night window.
struct UpdateLoopClock {
  util::Clock& clock = util::real_clock();
  std::function<std::uint32_t()> minutes_of_day;  // empty: the local time of the system
};

// The version `update-hint.json` in `data_dir` names when it is newer than `running`; none for a missing or
// malformed file or a version that is not newer.
std::optional<std::string> newer_hint(const std::filesystem::path& data_dir, const std::string& running);

// Whether the night install runs now, testing the conditions in their order.
bool night_install_due(state::AppState& state, std::uint32_t minutes_of_day);

// Runs a pass, then waits a minute on the core's wake signal, over and over; returns once
// `quitting` is seen, at once when it is raised during that wait (a check or install under way runs to its
// end first). The update thread only.
void run_update_loop(state::AppState& state, const UpdateLoopClock& clock = {});

// Setup's one call: removes what a killed install left and starts the update thread (a plain thread holding
// the state).
void start_updates(const std::shared_ptr<state::AppState>& state);

}  // namespace shell::updates
