#pragma once
// The process-wide values of state/statics.h put back to those of a fresh process, so that no test sees
// what another left there. The test's thread only, while no thread of the code under test runs.

#include <memory>
#include <mutex>

#include "state/statics.h"

namespace shell::testing {

// The values of state/statics.h as a process starts with them.
inline void reset_process_statics() {
  {
    std::lock_guard lock(state::EARLY_ROUTE.mutex);
    state::EARLY_ROUTE.route.reset();
  }
  // The terminate hook is filled once per process: a fresh flag lets the next test fill it again.
  state::QUIT_HOOK.filled = false;
  state::QUIT_HOOK.hook = nullptr;
  std::destroy_at(&state::QUIT_HOOK.once);
  std::construct_at(&state::QUIT_HOOK.once);
  state::TERMINATE_LATER = false;
  state::RETRY_REQUESTED = false;
  state::GLASS_ENABLED = false;
  std::lock_guard lock(state::INTENT_APP.mutex);
  state::INTENT_APP.app.reset();
}

// Resets the process-wide values when built and when it goes; for tests that need no state.
struct StaticsReset {
  StaticsReset() { reset_process_statics(); }
  ~StaticsReset() { reset_process_statics(); }
  StaticsReset(const StaticsReset&) = delete;
  StaticsReset& operator=(const StaticsReset&) = delete;
};

}  // namespace shell::testing
