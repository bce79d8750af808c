/*
 * Computes the pause between restarts of a supervised child and waits it out. A long run resets
 * the back-off, and each pause doubles up to the maximum.
 */
#include "core/supervisor_pause.h"

#include <algorithm>

#include "util/timing.h"

namespace shell::core {

using std::chrono::milliseconds;

milliseconds pause_after_run(milliseconds backoff, std::chrono::steady_clock::duration ran) {
  return ran > util::scaled(util::CHILD_LONG_RUN) ? util::CHILD_BACKOFF_FIRST : backoff;
}

milliseconds next_backoff(milliseconds pause) { return std::min(pause * 2, util::CHILD_BACKOFF_MAX); }

PauseEnd wait_pause(state::CoreContext& core, milliseconds pause, bool watch_restart, util::Clock& clock) {
  const auto deadline = clock.now() + util::scaled(pause);
  const auto flag_raised = [&] {
    return core.quitting.load() || (watch_restart && core.restart_serve.load());
  };
  for (;;) {
    if (core.quitting.load()) return PauseEnd::quitting;
    // exchange clears the flag, so one request causes one restart.
    if (watch_restart && core.restart_serve.exchange(false)) return PauseEnd::restart;
    if (!core.wake.wait_until(deadline, flag_raised, clock)) return PauseEnd::elapsed;
  }
}

}  // namespace shell::core
