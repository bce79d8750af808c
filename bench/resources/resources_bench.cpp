// The cost of one resource sample: `sample_processes` and `sample_system`, each as the median of N runs,
// beside a bare run of the same ps command (fork, exec, read its output, wait) for the floor.
// Usage: bench_resources [runs]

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

#include "resources/monitor_state.h"
#include "resources/samplers.h"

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

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  shell::resources::MonitorState monitor;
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
  return 0;
}
