// Start-up overhead of the shell on the stand-in core, against a floor: the bare launcher in bench/floor that
// starts the same core the same way and polls its port. Cases:
// - floor: launch to the core's port answering, with nothing else in between;
// - first start: a fresh data directory (migration, takeover skipped in a test run), launch to "ready";
// - warm start: the same data directory again (database and schema stamp in place), launch to "ready".
// Each case runs once untimed to warm the caches, then `runs` times. Prints medians and their ratios to the
// floor, and the shell's resident memory once idle; asserts nothing.
//
// Usage: bench [runs]   (default 10)

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using namespace shell::e2e;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values.empty() ? 0 : values[values.size() / 2];
}

double ms_since(Clock::time_point started) {
  return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

// VmRSS of a process in KiB, 0 when it cannot be read.
long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

// One run of the floor program on a fresh data directory of a bundle; its figure in ms, or a negative value.
double floor_run() {
  Shell bundle;  // only for its bundle and data directory; never started
  const std::string command = std::string(BREVANTO_BENCH_FLOOR) + " '" + bundle.bundle_dir().string() +
                              "' '" + bundle.data_dir().string() + "'";
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return -1;
  double figure = -1;
  if (std::fscanf(out, "%lf", &figure) != 1) figure = -1;
  return ::pclose(out) == 0 ? figure : -1;
}

// Starts the shell and waits for its `ready_count`-th "ready"; launch to "ready" in ms, or a negative value.
double shell_run(Shell& shell, std::size_t ready_count, std::vector<double>* rss_kib) {
  const auto started = Clock::now();
  shell.start();
  if (!shell.wait_log_count("ready", ready_count, 60s)) return -1;
  const double figure = ms_since(started);
  if (rss_kib) rss_kib->push_back(static_cast<double>(resident_kib(shell.pid())));
  shell.request({{"op", "exit_requested"}});
  return shell.wait_exit(30s) == 0 ? figure : -1;
}

bool collect(std::vector<double>& into, double figure, const char* name) {
  if (figure < 0) std::fprintf(stderr, "%s: a run failed\n", name);
  into.push_back(figure);
  return figure >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  std::vector<double> floor_ms, first_ms, warm_ms, rss_kib;

  // Warm-up: one untimed run of each case.
  if (floor_run() < 0) return 1;
  {
    Shell shell;
    if (shell_run(shell, 1, nullptr) < 0) return 1;
  }
  for (int i = 0; i < runs; ++i)
    if (!collect(floor_ms, floor_run(), "floor")) return 1;
  for (int i = 0; i < runs; ++i) {
    Shell shell;
    if (!collect(first_ms, shell_run(shell, 1, &rss_kib), "first start")) return 1;
  }
  {
    Shell shell;
    if (shell_run(shell, 1, nullptr) < 0) return 1;  // the first start that the warm starts follow
    for (int i = 0; i < runs; ++i)
      if (!collect(warm_ms, shell_run(shell, static_cast<std::size_t>(i) + 2, nullptr), "warm start"))
        return 1;
  }

  const double floor = median(floor_ms);
  std::printf("runs %d (after one warm-up run of each case)\n", runs);
  std::printf("floor (core port answers)  %8.1f ms (median)\n", floor);
  std::printf("first start to ready       %8.1f ms (median)  %5.2fx floor\n", median(first_ms),
              median(first_ms) / floor);
  std::printf("warm start to ready        %8.1f ms (median)  %5.2fx floor\n", median(warm_ms),
              median(warm_ms) / floor);
  std::printf("shell RSS when ready       %8.0f KiB (median)\n", median(rss_kib));
  return 0;
}
