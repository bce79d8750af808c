#pragma once
// Stopping every child at quit, before an installation and before a restart.

#include "state/core_context.h"
#include "util/clock.h"

namespace shell::core {

// Once per run: sets `quitting` (from then on no one-shot core command starts), sends SIGTERM to the process
// group of every running child, waits up to 5 s for the groups to go, then sends SIGKILL to each group that
// is left (logging "pid=<pid> SIGKILL"), gives the one-shot core commands still running as long again to end,
// and logs "stopped". A second call waits for the first to finish and then does nothing. The wait is measured
// on `clock`. Blocks; any thread.
void stop_children(state::CoreContext& core, util::Clock& clock = util::real_clock());

}  // namespace shell::core
