// The floors of the start-up figures: what a launcher must spend to have the stand-in core answer, with no
// shell, no window and nothing else in between. Three kinds:
// - shell: the shell's own way of starting the core: `serve` and `worker` started (each in a process group
//   of its own, output on serve.log and worker.log), then the port checked as the shell checks it (a connect
//   with a 300 ms time-out, 200 ms between checks) until it answers;
// - first: what the shell does on a first start before that: the migration (`migrate --progress`, its output
//   read line by line through a pipe, its standard error on migrate.log), and after it the fixed 700 ms pause
//   that follows a migration that showed progress; then as shell;
// - tight: `serve` alone, its port checked every 1 ms: the least any launcher could spend.
// Writes "ready <ms>" on the standard output the moment the port answers (ms from its own start, before
// forking the first child), then stops the children and ends with 0; ends with 1 when the core never answers
// within 30 s or the migration fails.
//
// Usage: bench_floor shell|first|tight <bundle directory> <data directory>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core_launch.h"
#include "loopback.h"

namespace {

using bench_floor::CoreLaunch;

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

void sleep_ms(int ms) {
  timespec pause{ms / 1000, static_cast<long>(ms % 1000) * 1'000'000};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

bool is_number(std::string_view field) {
  if (field.starts_with('+')) field.remove_prefix(1);
  return !field.empty() && field.find_first_not_of("0123456789") == std::string_view::npos;
}

// "progress <done> <total> …" with both numbers present.
bool is_progress_line(std::string_view line) {
  if (!line.starts_with("progress ")) return false;
  line.remove_prefix(9);
  const auto cut = line.find(' ');
  if (cut == std::string_view::npos) return false;
  const auto rest = line.substr(cut + 1);
  return is_number(line.substr(0, cut)) && is_number(rest.substr(0, rest.find(' ')));
}

// Runs the migration with its output read line by line; true when it ended with 0. Sets `progress_shown`
// when a progress line came.
bool migrate(const CoreLaunch& core, bool& progress_shown) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  const pid_t pid = core.start({"migrate", "--progress"}, "migrate", ends[1]);
  close(ends[1]);
  if (pid < 0) return close(ends[0]), false;
  std::string pending;
  char buffer[8192];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
      progress_shown = progress_shown || is_progress_line(std::string_view(pending).substr(0, end));
  }
  close(ends[0]);
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void stop(const std::vector<pid_t>& children) {
  for (const pid_t pid : children) kill(-pid, SIGTERM);
  for (const pid_t pid : children) waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kind = argc == 4 ? argv[1] : "";
  if (kind != "shell" && kind != "first" && kind != "tight") {
    fprintf(stderr, "usage: %s shell|first|tight <bundle directory> <data directory>\n", argv[0]);
    return 2;
  }
  const std::string bundle = argv[2];
  CoreLaunch core{bundle + "/php", bundle + "/resources/app", argv[3], bench_floor::free_port()};
  if (core.port < 0) return 1;
  const double started = now_ms();
  mkdir((core.data_dir + "/log").c_str(), 0700);

  if (kind == "first") {
    bool shown = false;
    if (!migrate(core, shown)) return fprintf(stderr, "the migration failed\n"), 1;
    if (shown) sleep_ms(700);
  }
  std::vector<pid_t> children{core.start({"serve"}, "serve")};
  if (children.front() < 0) return 1;
  if (kind != "tight") {
    const pid_t worker = core.start({"worker"}, "worker");
    if (worker < 0) return stop(children), 1;
    children.push_back(worker);
  }

  bool answered = false;
  while (!answered && now_ms() - started < 30000) {
    if (kind == "tight") {
      if (!(answered = bench_floor::port_open(core.port))) sleep_ms(1);
    } else if (!(answered = bench_floor::port_answers_within(core.port, 300))) {
      sleep_ms(200);
    }
    if (waitpid(children.front(), nullptr, WNOHANG) == children.front()) break;
  }
  if (answered) {
    printf("ready %.3f\n", now_ms() - started);
    fflush(stdout);
  }
  stop(children);
  return answered ? 0 : 1;
}
