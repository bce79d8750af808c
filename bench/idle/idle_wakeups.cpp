// Idle wake-ups of the shell: after the core's first page is open, how often the shell's threads block and
// are woken again, per second over a period (whole minutes, so that every poller's period fits a whole number
// of times; 60 s unless given, rounded up). Counts the voluntary context switches of every thread in
// /proc/<pid>/task at the start and the end of the period; prints the total rate and the threads that woke,
// the CPU time the shell used over the period, and the pollers' floor: one wake-up per period of each
// periodic task of an idle shell, at the periods the shell gives them (status every 30 s, notices every 60 s,
// system figures every 30 s, the model server's pointer every 5 s while there is none, the update loop's pass
// every 60 s). Every poller runs: the status poller, the notification poller (with notifications agreed to),
// the system-figures writer, the model-server supervisor and the update loop. The shell's children (the
// core's commands) are not counted. Asserts nothing.
//
//   bench_idle_wakeups [seconds]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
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

// User plus system CPU time of the process, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream stat(std::filesystem::path("/proc") / std::to_string(pid) / "stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto after_name = text.rfind(')');
  if (after_name == std::string::npos) return 0;
  std::istringstream fields(text.substr(after_name + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::strtol(field.c_str(), nullptr, 10);
  return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
  const int asked = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  const int seconds = (asked + 59) / 60 * 60;
  Shell shell;
  shell.set_core_behaviour(Json::object());
  std::ofstream(shell.data_dir() / "app-prefs.json") << R"({"notifyConsent": true, "notify.vip": true})";
  shell.start();
  if (!shell.wait_log("ready", 60s)) {
    std::fprintf(stderr, "the shell never logged \"ready\"\n");
    return 1;
  }
  // Let the start-up's own threads finish before the idle period begins.
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const auto before = thread_switches(shell.pid());
  const double cpu_before = cpu_seconds(shell.pid());
  const auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto after = thread_switches(shell.pid());
  const double cpu_after = cpu_seconds(shell.pid());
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
  // One wake-up per period of each periodic task, before the threads of the core commands they wait for.
  const struct {
    const char* name;
    double period_s;
  } pollers[] = {{"status", 30},
                 {"notices", 60},
                 {"system figures", 30},
                 {"model-server pointer", 5},
                 {"update loop pass", 60}};
  double floor = 0;
  for (const auto& poller : pollers) floor += 1.0 / poller.period_s;
  std::printf("poller floor   %8.2f per second\n", floor);
  for (const auto& poller : pollers)
    std::printf("  %-22s every %4.0f s  %6.3f per second\n", poller.name, poller.period_s,
                1.0 / poller.period_s);
  std::printf("cpu time       %8.3f s (%.3f%% of one core)\n", cpu_after - cpu_before,
              100.0 * (cpu_after - cpu_before) / elapsed);
  shell.request({{"op", "exit_requested"}});
  shell.wait_exit(30s);
  return 0;
}
