// Start-up overhead of the shell on the stand-in core: time from launch to the main window, to the core's
// first page ("ready"), and the shell's own resident memory once it is idle. Prints medians; asserts nothing.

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

// VmRSS of a process in KiB, 0 when it cannot be read.
long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  std::vector<double> window_ms, ready_ms, rss_kib;
  for (int i = 0; i < runs; ++i) {
    Shell shell;
    shell.set_core_behaviour(Json::object());
    const auto started = Clock::now();
    shell.start();
    if (!shell.wait_trace_ev("window.create", 30s)) return 1;
    window_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    if (!shell.wait_log("ready", 60s)) return 1;
    ready_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    rss_kib.push_back(static_cast<double>(resident_kib(shell.pid())));
    shell.request({{"op", "exit_requested"}});
    shell.wait_exit(30s);
  }
  std::printf(
      "runs %d\nwindow created  %8.1f ms (median)\ncore page ready %8.1f ms (median)\nshell RSS       %8.0f "
      "KiB (median)\n",
      runs, median(window_ms), median(ready_ms), median(rss_kib));
  return 0;
}
