#include "core/children_stop.h"

#include <signal.h>

#include <vector>

#include "core/running_commands.h"
#include "log/log.h"
#include "process/child_process.h"
#include "process/stop_plan.h"
#include "util/timing.h"

namespace shell::core {
namespace {

// The pid of every running child; the slots keep them for their supervisors. Called after `quitting` is set:
// a supervisor starts its child under the slot's lock only when it is not, so none starts after this.
std::vector<pid_t> running_slots(state::CoreContext& core) {
  std::vector<pid_t> pids;
  for (const auto& slot : core.children) {
    std::lock_guard lock(slot->mutex);
    if (slot->pid) pids.push_back(*slot->pid);
  }
  return pids;
}

}  // namespace

void stop_children(state::CoreContext& core, util::Clock& clock) {
  std::lock_guard stop_lock(core.stop_mutex);
  if (core.stopped) return;
  core.stopped = true;
  core.quitting.store(true);
  const std::vector<pid_t> pids = running_slots(core);
  process::GroupTargets groups(pids, [&](std::size_t i, int signal) {
    process::signal_group(pids[i], signal);
    if (signal == SIGKILL) log::write_log_line(core.data_dir, "pid=" + std::to_string(pids[i]) + " SIGKILL");
  });
  const process::StopPlan plan{.first_signal = SIGTERM,
                               .grace = util::scaled(util::STOP_CHILDREN_DEADLINE),
                               .poll_step = util::scaled(util::STOP_POLL_STEP),
                               .last_signal = SIGKILL};
  if (process::run_stop_plan(plan, groups, clock) == process::StopEnd::last_signal) {
    // Killed, the children end at once; their supervisors reap them and empty their slots, and only then is
    // none of them left to be handed to the next image of a restart.
    const auto until = clock.now() + util::scaled(util::STOP_CHILDREN_DEADLINE);
    while (!running_slots(core).empty() && clock.now() < until)
      clock.sleep_for(util::scaled(util::STOP_POLL_STEP));
  }
  // A one-shot command still running (a poll that began just before the quit) would outlive the shell, or
  // be left to the next image of a restart; it gets as long as the children had, and is killed after that.
  (void)end_running_commands(util::scaled(util::STOP_CHILDREN_DEADLINE), clock);
  log::write_log_line(core.data_dir, "stopped");
}

}  // namespace shell::core
