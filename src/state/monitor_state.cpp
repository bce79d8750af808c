/*
 * Reads the CPU count once at construction and hands out copies of the figures under the snapshot
 * lock.
 */
#include "state/monitor_state.h"

#include <sched.h>

namespace shell::state {

MonitorState::MonitorState() : cpu_count(available_cpu_count()) {}

ResourceSnapshot resource_snapshot(MonitorState& monitor) {
  std::lock_guard lock(monitor.snapshot_mutex);
  return monitor.snapshot;
}

double available_cpu_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Pid 0 asks for the caller's own mask; a failed read counts as one CPU.
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1.0;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<double>(count) : 1.0;
}

}  // namespace shell::state
