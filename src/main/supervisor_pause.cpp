/*
 * Decides and waits out the pause before a supervised child starts again. The backoff doubles up
 * to a cap and resets after a long run, and the wait ends early on a quit or a serve restart
 * request.
 */
#include "main/supervisor_pause.h"

#include <algorithm>
#include <thread>

#include "util/timing.h"

namespace shell::main {

using std::chrono::milliseconds;

milliseconds pause_after_run(milliseconds backoff, std::chrono::steady_clock::duration ran) {
  return ran > util::scaled(util::CHILD_LONG_RUN) ? util::CHILD_BACKOFF_FIRST : backoff;
}

milliseconds next_backoff(milliseconds pause) { return std::min(pause * 2, util::CHILD_BACKOFF_MAX); }

PauseEnd wait_pause(CoreContext& core, milliseconds pause, milliseconds step, bool watch_restart) {
  const auto deadline = std::chrono::steady_clock::now() + util::scaled(pause);
  const auto scaled_step = util::scaled(step);
  for (;;) {
    if (core.quitting.load()) return PauseEnd::quitting;
    // exchange clears the flag, so one request ends one waiting pause.
    if (watch_restart && core.restart_serve.exchange(false)) return PauseEnd::restart;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return PauseEnd::elapsed;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(scaled_step, deadline - now));
  }
}

}  // namespace shell::main
