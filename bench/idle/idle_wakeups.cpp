// Idle wake-ups of the shell: after the core's first page is open, how often the shell's threads block and
// are woken again, per second over a period (60 s unless given). Counts the voluntary context switches of
// every thread in /proc/<pid>/task at the start and the end of the period; prints the total rate and the
// threads that woke. Asserts nothing.
//
//   bench_idle_wakeups [seconds]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "harness.h"

namespace {

using namespace shell::e2e;

struct ThreadCount {
  std::string name;
  long switches = 0;
};

// Voluntary context switches of every thread of `pid`, by thread id.
std::map<std::string, ThreadCount> thread_switches(pid_t pid) {
  std::map<std::string, ThreadCount> counts;
  std::error_code ec;
  const auto tasks = std::filesystem::path("/proc") / std::to_string(pid) / "task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    ThreadCount count;
    std::ifstream(task.path() / "comm") >> count.name;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("voluntary_ctxt_switches:"))
        count.switches = std::strtol(line.c_str() + 24, nullptr, 10);
    counts[task.path().filename().string()] = count;
  }
  return counts;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  Shell shell;
  shell.set_core_behaviour(Json::object());
  shell.start();
  if (!shell.wait_log("ready", 60s)) {
    std::fprintf(stderr, "the shell never logged \"ready\"\n");
    return 1;
  }
  // Let the start-up's own threads finish before the idle period begins.
  std::this_thread::sleep_for(std::chrono::seconds(std::min(seconds, 10)));
  const auto before = thread_switches(shell.pid());
  const auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto after = thread_switches(shell.pid());
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  long total = 0;
  std::printf("idle period %.1f s, threads %zu\n", elapsed, after.size());
  for (const auto& [tid, count] : after) {
    const auto earlier = before.find(tid);
    const long woke = count.switches - (earlier == before.end() ? 0 : earlier->second.switches);
    total += woke;
    if (woke > 0) std::printf("  %-16s tid %-8s %6ld wake-ups\n", count.name.c_str(), tid.c_str(), woke);
  }
  std::printf("idle wake-ups  %8.2f per second\n", static_cast<double>(total) / elapsed);
  shell.request({{"op", "exit_requested"}});
  shell.wait_exit(30s);
  return 0;
}
