// Start-up of the shell on the stand-in core, each figure against a floor that does the same work without
// the shell (bench/floor):
// - warm start (the data directory of an earlier start: database and schema stamp in place), launch to the
//   log line "ready", against the shell-way floor (`serve` and `worker` started as the shell starts them, the
//   port checked as the shell checks it: a connect with a 300 ms time-out, 200 ms between checks) and against
//   the tight floor (`serve` alone, the port checked every 1 ms);
// - first start (a fresh data directory), against the first-start floor (the migration read line by line,
//   the fixed 700 ms pause after a migration that showed progress, then the shell-way floor).
// Floor and shell runs are interleaved: one warm-up round of every case, then `rounds` rounds of shell-way
// floor, warm start, tight floor, first-start floor, first start. Each figure is the median over the rounds;
// each ratio the median of the per-round ratios. "ready" is seen through inotify on the log (bench/startup),
// a floor's answer through its standard output, both from just before the process is forked. Also prints the
// shell's resident memory at "ready". Asserts nothing.
//
// Usage: bench [rounds]   (default 10)

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "figures.h"
#include "harness.h"
#include "startup/log_watch.h"

namespace {

using bench::median;
using bench::ms_since;

using namespace shell::e2e;
using Clock = std::chrono::steady_clock;

// VmRSS of a process in KiB, 0 when it cannot be read.
double resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return static_cast<double>(std::strtol(line.c_str() + 6, nullptr, 10));
  return 0;
}

// One run of the floor program of `kind` on `bundle`'s bundle and data directory: ms from just before the
// fork to its "ready" line, or a negative value when it failed.
double floor_run(const char* kind, const Shell& bundle) {
  const std::string bundle_dir = bundle.bundle_dir().string(), data_dir = bundle.data_dir().string();
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
  const auto started = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(ends[1], 1);
    ::execl(BREVANTO_BENCH_FLOOR, BREVANTO_BENCH_FLOOR, kind, bundle_dir.c_str(), data_dir.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(ends[1]);
  if (pid < 0) return ::close(ends[0]), -1;
  std::string out;
  double figure = -1;
  char chunk[256];
  for (ssize_t n; (n = ::read(ends[0], chunk, sizeof chunk)) > 0;) {
    if (figure < 0 && out.empty() && n > 0) figure = ms_since(started);
    out.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(ends[0]);
  int status = 0;
  const bool ok = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                  out.starts_with("ready ");
  return ok ? figure : -1;
}

// Starts the shell and waits for its next "ready": ms from just before the fork, or a negative value; the
// resident memory at that moment goes to `rss_kib`. Then quits it.
double shell_run(Shell& shell, double& rss_kib) {
  bench_startup::LogWatch watch(shell.data_dir());
  const auto started = Clock::now();
  shell.start();
  if (!watch.wait_line("ready", 60s)) return -1;
  const double figure = ms_since(started);
  rss_kib = resident_kib(shell.pid());
  shell.request({{"op", "exit_requested"}});
  return shell.wait_exit(30s) == 0 ? figure : -1;
}

struct Figures {
  std::vector<double> shell_way, tight, first_floor, warm, first, warm_rss, first_rss;
  std::vector<double> warm_to_shell_way, warm_to_tight, first_to_floor;  // per-round ratios
};

// One round of every case; false when a run failed. Recorded unless `record` is false (the warm-up).
bool round(Shell& warm_shell, const Shell& floor_bundle, Figures& figures, bool record) {
  double warm_rss = 0, first_rss = 0;
  const double shell_way = floor_run("shell", floor_bundle);
  const double warm = shell_run(warm_shell, warm_rss);
  const double tight = floor_run("tight", floor_bundle);
  const Shell fresh_floor;  // a fresh data directory for each first start
  const double first_floor = floor_run("first", fresh_floor);
  Shell fresh_shell;
  const double first = shell_run(fresh_shell, first_rss);
  const struct {
    const char* name;
    double figure;
  } runs[] = {{"shell-way floor", shell_way},
              {"warm start", warm},
              {"tight floor", tight},
              {"first-start floor", first_floor},
              {"first start", first}};
  bool ok = true;
  for (const auto& run : runs)
    if (run.figure < 0) ok = false, std::fprintf(stderr, "%s: a run failed\n", run.name);
  if (!ok || !record) return ok;
  figures.shell_way.push_back(shell_way);
  figures.tight.push_back(tight);
  figures.first_floor.push_back(first_floor);
  figures.warm.push_back(warm);
  figures.first.push_back(first);
  figures.warm_rss.push_back(warm_rss);
  figures.first_rss.push_back(first_rss);
  figures.warm_to_shell_way.push_back(warm / shell_way);
  figures.warm_to_tight.push_back(warm / tight);
  figures.first_to_floor.push_back(first / first_floor);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  Shell warm_shell;    // started once before the rounds, so that each of its starts is a warm one
  Shell floor_bundle;  // never started: its bundle and data directory for the shell-way and tight floors
  double rss = 0;
  if (shell_run(warm_shell, rss) < 0) return std::fprintf(stderr, "the shell never logged \"ready\"\n"), 1;
  Figures figures;
  for (int i = 0; i <= rounds; ++i)
    if (!round(warm_shell, floor_bundle, figures, i > 0)) return 1;

  std::printf("rounds %d (after one warm-up round; floor and shell runs interleaved)\n", rounds);
  std::printf(
      "# shell-way floor: serve and worker started as the shell starts them, port checked as it does\n");
  std::printf("# tight floor: serve alone, port checked every millisecond\n");
  std::printf("# first-start floor: migration, its pause after progress, then the shell-way floor\n");
  std::printf("# ms are medians over the rounds; ratios are medians of the per-round ratios\n");
  std::printf("shell-way floor              %8.1f ms\n", median(figures.shell_way));
  std::printf("tight floor                  %8.1f ms\n", median(figures.tight));
  std::printf("first-start floor            %8.1f ms\n", median(figures.first_floor));
  std::printf("warm start to ready          %8.1f ms  ratio to shell-way floor %.2f, to tight floor %.2f\n",
              median(figures.warm), median(figures.warm_to_shell_way), median(figures.warm_to_tight));
  std::printf("first start to ready         %8.1f ms  ratio to first-start floor %.2f\n",
              median(figures.first), median(figures.first_to_floor));
  std::printf("shell RSS when ready, warm   %8.0f KiB\n", median(figures.warm_rss));
  std::printf("shell RSS when ready, first  %8.0f KiB\n", median(figures.first_rss));
  return 0;
}
