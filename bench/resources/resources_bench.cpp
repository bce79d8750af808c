// The cost of one resource sample: `sample_processes` and `sample_system`, each as the median of N runs,
// beside a bare run of the same ps command (fork, exec, read its output, wait) for the floor. Then the
// accuracy of the CPU share: a child that keeps half a core busy, measured over one second by two samples
// as the shell takes them, against what /proc/<child>/stat counts over the same second (the ratio, 1.00 when
// exact), once with the kernel's ticks and once with ps's whole seconds alone.
// Usage: bench_resources [runs] [cpu rounds]

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "resources/proc_cpu_times.h"
#include "resources/samplers.h"
#include "state/monitor_state.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double median_ms(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void bare_ps() {
  int ends[2];
  if (::pipe(ends) != 0) return;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  ::posix_spawn_file_actions_addclose(&actions, ends[0]);
  char ps[] = "/bin/ps", flags[] = "-axo", format[] = "pid=,ppid=,rss=,time=,comm=";
  char* argv[] = {ps, flags, format, nullptr};
  pid_t pid = 0;
  const bool spawned = ::posix_spawn(&pid, ps, &actions, nullptr, argv, environ) == 0;
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  char buffer[65536];
  while (::read(ends[0], buffer, sizeof buffer) > 0) {
  }
  ::close(ends[0]);
  if (spawned) ::waitpid(pid, nullptr, 0);
}

// A child that is busy for 10 ms and asleep for 10 ms, over and over: about half of one core.
pid_t start_half_busy_child() {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  for (;;) {
    const auto until = Clock::now() + std::chrono::milliseconds(10);
    while (Clock::now() < until) {
    }
    ::usleep(10000);
  }
}

struct ShareRatios {
  double with_ticks = 0;
  double ps_only = 0;
};

// One second measured both ways, each as a ratio to the child's own ticks over that second.
ShareRatios measure_share(pid_t child) {
  shell::state::MonitorState ticks_monitor;
  shell::state::MonitorState ps_monitor;
  ps_monitor.sources.proc_root = "/nonexistent";  // ps's whole seconds alone
  shell::resources::sample_processes(ticks_monitor);
  shell::resources::sample_processes(ps_monitor);
  const auto start = Clock::now();
  const double before = shell::resources::read_proc_cpu_seconds("/proc", child).value_or(0);
  ::usleep(1000000);
  shell::resources::sample_processes(ticks_monitor);
  shell::resources::sample_processes(ps_monitor);
  const double after = shell::resources::read_proc_cpu_seconds("/proc", child).value_or(0);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const double truth = (after - before) / elapsed / ticks_monitor.cpu_count * 100;
  if (truth <= 0) return {};
  return {shell::state::resource_snapshot(ticks_monitor).shell_cpu / truth,
          shell::state::resource_snapshot(ps_monitor).shell_cpu / truth};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  shell::state::MonitorState monitor;
  const double ps = median_ms(runs, bare_ps);
  const double processes = median_ms(runs, [&] { shell::resources::sample_processes(monitor); });
  const double system = median_ms(runs, [&] {
    monitor.battery_checked_at.reset();  // every run reads the battery too, as the first of a minute does
    shell::resources::sample_system(monitor);
  });
  std::printf("runs: %d (median)\n", runs);
  std::printf("bare ps -axo pid=,ppid=,rss=,time=,comm=  %8.3f ms\n", ps);
  std::printf("sample_processes                         %8.3f ms  (no model server listening)\n", processes);
  std::printf("sample_system (battery + memory)         %8.3f ms\n", system);

  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const pid_t child = start_half_busy_child();
  std::vector<double> with_ticks, ps_only;
  for (int i = 0; i < rounds; ++i) {
    const auto ratios = measure_share(child);
    with_ticks.push_back(ratios.with_ticks);
    ps_only.push_back(ratios.ps_only);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  std::printf("cpu share rounds: %d (median of shell figure / /proc figure over the same second)\n", rounds);
  std::printf("cpu share with /proc ticks               %8.2f\n", median(with_ticks));
  std::printf("cpu share with ps seconds alone          %8.2f\n", median(ps_only));
  return 0;
}
