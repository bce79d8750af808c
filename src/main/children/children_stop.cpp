#include "main/children/children_stop.h"

#include <signal.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "log/log.h"
#include "main/process/child_process.h"
#include "util/timing.h"

namespace shell::main {
namespace {

// Sends SIGTERM to every slot's group; the slots keep their pids for their supervisors.
std::vector<pid_t> terminate_slots(CoreContext& core) {
  std::vector<pid_t> pids;
  for (const auto& slot : core.children) {
    std::lock_guard lock(slot->mutex);
    if (!slot->pid) continue;
    signal_group(*slot->pid, SIGTERM);
    pids.push_back(*slot->pid);
  }
  return pids;
}

}  // namespace

void stop_children(CoreContext& core) {
  std::lock_guard stop_lock(core.stop_mutex);
  if (core.stopped) return;
  core.stopped = true;
  core.quitting.store(true);
  const std::vector<pid_t> pids = terminate_slots(core);
  const auto deadline = std::chrono::steady_clock::now() + util::scaled(util::STOP_CHILDREN_DEADLINE);
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) {
      for (pid_t pid : pids) {
        if (!group_exists(pid)) continue;
        signal_group(pid, SIGKILL);
        write_log_line(core.data_dir, "pid=" + std::to_string(pid) + " SIGKILL");
      }
      break;
    }
    if (std::ranges::none_of(pids, group_exists)) break;
    std::this_thread::sleep_for(util::scaled(util::STOP_POLL_STEP));
  }
  write_log_line(core.data_dir, "stopped");
}

}  // namespace shell::main
