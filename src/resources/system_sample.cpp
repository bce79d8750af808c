#include <unistd.h>

#include "process/program_output.h"
#include "resources/samplers.h"
#include "resources/system_figures.h"
#include "util/json_text.h"
#include "util/timing.h"

namespace shell::resources {
namespace {

// Whether the battery is due, counting this query as made.
bool battery_due(state::MonitorState& monitor) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(monitor.battery_mutex);
  if (monitor.battery_checked_at &&
      now - *monitor.battery_checked_at < util::scaled(util::BATTERY_CHECK_INTERVAL))
    return false;
  monitor.battery_checked_at = now;
  return true;
}

std::optional<BatteryFigures> read_battery(const state::MonitorSources& sources) {
  if (::access(sources.pmset.c_str(), X_OK) != 0) return read_linux_battery(sources.sys_root);
  const auto output = process::program_output(sources.pmset, {"-g", "batt"},
                                              util::scaled_timeout(util::PROCESS_LIST_TIMEOUT));
  if (!output) return std::nullopt;
  return parse_pmset_batt(util::replace_invalid_utf8(*output));
}

}  // namespace

void sample_system(state::MonitorState& monitor) {
  std::optional<BatteryFigures> battery;
  if (battery_due(monitor)) battery = read_battery(monitor.sources);
  const auto memory = read_meminfo(monitor.sources.proc_root);
  const auto pressure = memory ? read_memory_pressure(monitor.sources.proc_root) : std::nullopt;

  std::lock_guard lock(monitor.snapshot_mutex);
  auto& snapshot = monitor.snapshot;
  if (battery) {
    snapshot.on_ac = battery->on_ac;
    snapshot.battery_percent = battery->percent;
  }
  if (memory) {
    snapshot.total_mb = memory->total_mb;
    snapshot.used_mb = memory->used_mb;
    snapshot.swap_mb = memory->swap_mb;
    // A pressure file that exists but cannot be read keeps the previous level; before any level was read
    // that is "normal", never the empty text of a memory not yet sampled.
    if (pressure)
      snapshot.pressure = *pressure;
    else if (snapshot.pressure.empty())
      snapshot.pressure = "normal";
  }
}

}  // namespace shell::resources
