#pragma once
// The pause between two starts of a supervised child: its length from the back-off and the run time, and the
// wait itself, cut short by `quitting` (and for `serve` by `restart_serve`) but otherwise one sleep.

#include <chrono>

#include "state/core_context.h"
#include "util/clock.h"

namespace shell::core {

// How a pause ended.
enum class PauseEnd { elapsed, quitting, restart };

// The pause after a run: 1 s when the child ran longer than 60 s (both scaled), else `backoff`.
std::chrono::milliseconds pause_after_run(std::chrono::milliseconds backoff,
                                          std::chrono::steady_clock::duration ran);

// The back-off after a pause of `pause`: twice it, at most 60 s.
std::chrono::milliseconds next_backoff(std::chrono::milliseconds pause);

// Sleeps out `pause` (scaled) in one wait on `core.wake`, ending the moment `quitting` is set, and, with
// `watch_restart`, when `restart_serve` is swapped from true to false. Holds no lock but the signal's own.
// The pause is measured on `clock`.
PauseEnd wait_pause(state::CoreContext& core, std::chrono::milliseconds pause, bool watch_restart,
                    util::Clock& clock = util::real_clock());

}  // namespace shell::core
