#pragma once
// Supervision of the core's long-running children `serve` and `worker`.

#include <memory>

#include "state/core_context.h"
#include "util/clock.h"

namespace shell::core {

// Thread body, one per core child: starts the entry script with the slot's name as its one argument (output
// to log/<name>.log), records it, waits for it, and starts it again after a pause of 1, 2, 4, … 60 s while it
// keeps failing quickly (1 s after a run longer than 60 s). An end other than exit code 0 is reported to the
// core as "app_crash" unless the shell is quitting. The pause of `serve` ends early when `restart_serve` is
// set. Returns when `quitting` is seen. Pauses and run lengths are measured on `clock`.
void keep_core_process(std::shared_ptr<state::ChildSlot> slot, std::shared_ptr<state::CoreContext> core,
                       util::Clock& clock);

}  // namespace shell::core
