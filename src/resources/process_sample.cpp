/*
 * Turns one ps listing into the CPU and memory figures of two process groups. sample_processes
 * runs ps, parses the rows, replaces ps's coarse CPU times with kernel ticks, and passes the rows
 * together with a model-size query to record_process_sample. That function finds the descendants
 * of the current process and, under baseline_mutex, sums their resident memory and CPU rate
 * against the previous baseline. It does the same for model-server processes, swaps in a new
 * baseline, and writes the snapshot under snapshot_mutex. The model query runs between the two
 * locks, so a slow server holds neither.
 */
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "process/program_output.h"
#include "resources/model_memory.h"
#include "resources/proc_cpu_times.h"
#include "resources/samplers.h"
#include "util/json_text.h"
#include "util/timing.h"

namespace shell::resources {
namespace {

struct GroupTotals {
  std::uint64_t rss_kib = 0;
  double cpu_seconds_per_second = 0;
};

// Every pid below `self` in the parent links of `rows`, at any depth.
std::unordered_set<pid_t> descendants_of(const std::vector<ProcRow>& rows, pid_t self) {
  // Parent-to-children links are indexed once, so the walk below costs one lookup per visited pid.
  std::unordered_multimap<pid_t, pid_t> children;
  for (const auto& row : rows) children.emplace(row.ppid, row.pid);
  std::unordered_set<pid_t> found;
  std::vector<pid_t> pending{self};
  while (!pending.empty()) {
    const pid_t parent = pending.back();
    pending.pop_back();
    const auto [first, last] = children.equal_range(parent);
    // Skipping self and any pid already found stops a cycle in the parent links from looping
    // forever, and keeps self out of the result.
    for (auto it = first; it != last; ++it)
      if (it->second != self && found.insert(it->second).second) pending.push_back(it->second);
  }
  return found;
}

void add_row(GroupTotals& totals, const ProcRow& row, const state::CpuBaseline& old, double elapsed,
             bool measure_cpu) {
  // Memory counts even when CPU is not measured.
  totals.rss_kib += row.rss_kib;
  if (!measure_cpu) return;
  const auto before = old.cpu_seconds.find(row.pid);
  // A pid missing from the old baseline is new since the last sample, so all of its cumulative CPU
  // time counts as used in this window.
  const double used = row.cpu_seconds - (before == old.cpu_seconds.end() ? 0.0 : before->second);
  // A negative difference (e.g. a pid now held by another process) is clamped to 0; dividing by
  // elapsed gives a rate, so 0.5 s used over 2 s adds 0.25.
  totals.cpu_seconds_per_second += std::max(used, 0.0) / elapsed;
}

}  // namespace

// std::round rounds halves away from zero, so 0.25 becomes 0.3 and -0.25 becomes -0.3.
double round_to_tenth(double value) { return std::round(value * 10) / 10; }

void sample_processes(state::MonitorState& monitor) {
  const auto output = process::program_output(monitor.sources.ps, {"-axo", "pid=,ppid=,rss=,time=,comm="},
                                              util::scaled_timeout(util::PROCESS_LIST_TIMEOUT));
  if (!output) return;
  auto rows = parse_ps_rows(util::replace_invalid_utf8(*output));
  // A list without this very process is no process list (garbage, or nothing at all): keep the figures.
  const pid_t self = ::getpid();
  if (std::none_of(rows.begin(), rows.end(), [self](const ProcRow& row) { return row.pid == self; })) return;
  // ps prints whole seconds here, which over a one-second window gives 0 or a multiple of 100 % / CPUs: the
  // kernel's ticks replace them wherever /proc has the process. The instant follows those reads.
  refine_cpu_seconds(rows, monitor.sources.proc_root);
  const auto now = std::chrono::steady_clock::now();
  const auto port = monitor.sources.model_port;
  // The query captures only the port, by value, so it does not touch monitor when it runs.
  record_process_sample(monitor, rows, self, now,
                        [port] { return query_model_memory(port, model_request_limits()); });
}

void record_process_sample(state::MonitorState& monitor, const std::vector<ProcRow>& rows, pid_t self,
                           std::chrono::steady_clock::time_point now, const ModelMemoryQuery& ask_model) {
  const auto shell_group = descendants_of(rows, self);
  // The new baseline is built before locking, so the lock covers only the comparison and the swap.
  state::CpuBaseline fresh{now, {}};
  for (const auto& row : rows) fresh.cpu_seconds[row.pid] = row.cpu_seconds;

  GroupTotals shell;
  GroupTotals model;
  bool model_running = false;
  {
    std::lock_guard lock(monitor.baseline_mutex);
    // With no previous baseline, elapsed is 0, which fails the gap test below and leaves CPU at 0.
    const double elapsed = monitor.baseline.taken_at
                               ? std::chrono::duration<double>(now - *monitor.baseline.taken_at).count()
                               : 0.0;
    const bool measure_cpu =
        elapsed > std::chrono::duration<double>(util::scaled(util::CPU_SAMPLE_MIN_GAP)).count();
    for (const auto& row : rows) {
      // A process can belong to both groups, e.g. a model server started by the shell, and then
      // counts in each.
      if (shell_group.contains(row.pid)) add_row(shell, row, monitor.baseline, elapsed, measure_cpu);
      if (is_model_server(row.command)) {
        model_running = true;
        add_row(model, row, monitor.baseline, elapsed, measure_cpu);
      }
    }
    // The baseline is replaced even when CPU was not measured, so the next window starts from this
    // sample.
    monitor.baseline = std::move(fresh);
  }

  // Resident memory is the floor; the server's own report replaces it only when larger.
  std::uint64_t model_mb = model.rss_kib / 1024;
  // With no server process the figure is 0, and the query is never made.
  if (!model_running)
    model_mb = 0;
  else if (const auto reported = ask_model ? ask_model() : std::nullopt)
    model_mb = std::max(model_mb, *reported);

  std::lock_guard lock(monitor.snapshot_mutex);
  auto& snapshot = monitor.snapshot;
  // A rate of 1.0 on 4 CPUs gives 25.0 percent.
  snapshot.shell_cpu = round_to_tenth(shell.cpu_seconds_per_second / monitor.cpu_count * 100);
  snapshot.shell_mem_mb = shell.rss_kib / 1024;
  snapshot.model_cpu = round_to_tenth(model.cpu_seconds_per_second / monitor.cpu_count * 100);
  snapshot.model_mem_mb = model_mb;
  snapshot.model_running = model_running;
}

}  // namespace shell::resources
