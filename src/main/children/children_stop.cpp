#include "main/children/children_stop.h"

#include <signal.h>

#include <vector>

#include "log/log.h"
#include "main/core_client/running_commands.h"
#include "main/process/child_process.h"
#include "main/process/stop_plan.h"
#include "util/timing.h"

namespace shell::main {
namespace {

// The pid of every running child; the slots keep them for their supervisors. Called after `quitting` is set:
// a supervisor starts its child under the slot's lock only when it is not, so none starts after this.
std::vector<pid_t> running_slots(CoreContext& core) {
  std::vector<pid_t> pids;
  for (const auto& slot : core.children) {
    std::lock_guard lock(slot->mutex);
    if (slot->pid) pids.push_back(*slot->pid);
  }
  return pids;
}

}  // namespace

void stop_children(CoreContext& core, util::Clock& clock) {
  std::lock_guard stop_lock(core.stop_mutex);
  if (core.stopped) return;
  core.stopped = true;
  core.quitting.store(true);
  const std::vector<pid_t> pids = running_slots(core);
  GroupTargets groups(pids, [&](std::size_t i, int signal) {
    signal_group(pids[i], signal);
    if (signal == SIGKILL) write_log_line(core.data_dir, "pid=" + std::to_string(pids[i]) + " SIGKILL");
  });
  const StopPlan plan{.first_signal = SIGTERM,
                      .grace = util::scaled(util::STOP_CHILDREN_DEADLINE),
                      .poll_step = util::scaled(util::STOP_POLL_STEP),
                      .last_signal = SIGKILL};
  run_stop_plan(plan, groups, clock);
  // A one-shot command still running (a poll that began just before the quit) would outlive the shell;
  // it gets as long as the children had, and ends at its own time-out otherwise.
  (void)wait_for_running_commands(util::scaled(util::STOP_CHILDREN_DEADLINE), clock);
  write_log_line(core.data_dir, "stopped");
}

}  // namespace shell::main
