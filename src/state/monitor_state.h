#pragma once
// The resource monitor's state: the latest figures of the shell's process tree, the model server, the battery
// and the system memory, with what the samplers need between two runs. One per run, inside AppState.
//
// Three locks, each held only for a copy or for writing finished figures, never two at once and never across
// a program run, a file read or a request.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace shell::state {

// The latest figures; copied out whole. Initial values are those before the first samples.
struct ResourceSnapshot {
  double shell_cpu = 0.0;  // percent of the whole machine, one decimal
  std::uint64_t shell_mem_mb = 0;
  double model_cpu = 0.0;
  std::uint64_t model_mem_mb = 0;
  bool model_running = false;
  bool on_ac = true;
  std::optional<std::int64_t> battery_percent;
  std::uint64_t total_mb = 0;
  std::uint64_t used_mb = 0;
  std::uint64_t swap_mb = 0;
  std::string pressure;  // "normal", "warn", "critical"; empty before the first memory sample
};

// The previous process sample: when it was taken and the cumulative CPU seconds of every listed process.
struct CpuBaseline {
  std::optional<std::chrono::steady_clock::time_point> taken_at;
  std::unordered_map<pid_t, double> cpu_seconds;
};

// Where the samplers read from. The defaults are the system's; tests point them at fixtures.
struct MonitorSources {
  std::filesystem::path ps = "/bin/ps";
  std::filesystem::path pmset = "/usr/bin/pmset";  // used instead of /sys where it exists
  std::filesystem::path sys_root = "/sys";
  std::filesystem::path proc_root = "/proc";
  std::uint16_t model_port = 11434;
};

struct MonitorState {
  MonitorState();
  MonitorState(const MonitorState&) = delete;
  MonitorState& operator=(const MonitorState&) = delete;

  MonitorSources sources;  // set before the first sample, never changed after

  std::mutex battery_mutex;
  std::optional<std::chrono::steady_clock::time_point> battery_checked_at;  // guarded by battery_mutex

  std::mutex baseline_mutex;
  CpuBaseline baseline;  // guarded by baseline_mutex

  std::mutex snapshot_mutex;
  ResourceSnapshot snapshot;  // guarded by snapshot_mutex

  double cpu_count = 1.0;  // logical CPUs this process may use; 1 when unknown
};

// A copy of the current figures, taken under the snapshot lock. Any thread.
ResourceSnapshot resource_snapshot(MonitorState& monitor);

// The logical CPUs the calling process may run on (its affinity mask), or 1 when that cannot be read.
double available_cpu_count();

}  // namespace shell::state
