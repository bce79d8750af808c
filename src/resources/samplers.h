#pragma once
// The two samplers of the resource monitor. Both may run at the same time on different threads (the
// system.json writer and a refresh); each writes only its own fields of the snapshot. Failures are quiet: a
// figure that cannot be had keeps its previous value, and nothing is logged.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "resources/ps_rows.h"
#include "state/monitor_state.h"

namespace shell::resources {

// One process sample: runs `ps -axo pid=,ppid=,rss=,time=,comm=`, takes each listed process's CPU time from
// `sources.proc_root`/<pid>/stat where that can be read (ps's own figure otherwise), and records it (below),
// asking the model server for its models' size when one runs. A ps that cannot be run, does not finish within
// PROCESS_LIST_TIMEOUT, or prints no row of the calling process (garbage, nothing) changes nothing. Blocks
// for the ps run and at most the model request's limits.
void sample_processes(state::MonitorState& monitor);

// The model server's model memory in MiB, or none when it does not answer usefully.
using ModelMemoryQuery = std::function<std::optional<std::uint64_t>()>;

// Records a parsed process list taken at `now`: the shell group (every descendant of `self`, not `self`) and
// the model group (every process whose command names the model server) get their memory and CPU share
// since the previous sample (0 when that is missing or under CPU_SAMPLE_MIN_GAP old); the baseline is
// replaced. `ask_model` runs only when a model-server process is listed, outside every lock.
void record_process_sample(state::MonitorState& monitor, const std::vector<ProcRow>& rows, pid_t self,
                           std::chrono::steady_clock::time_point now, const ModelMemoryQuery& ask_model);

// Battery (at most once per BATTERY_CHECK_INTERVAL) and memory figures. The battery comes from pmset where
// it exists, else from /sys; memory and pressure from /proc.
void sample_system(state::MonitorState& monitor);

// `value` rounded to one decimal, halves away from zero.
double round_to_tenth(double value);

}  // namespace shell::resources
