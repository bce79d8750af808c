// The desktop backend against a bare WebKitGTK window (bench/desktop/bare_window.cpp), in one run on a
// private X server. Both sides are timed the same way: from this process's clock just before the fork
// until this process sees the core's first page loaded (the bare window's "loaded" line on its pipe; the
// shell's "window.loaded" trace line of the core's page, woken by inotify on the trace file). The shell
// starts warm (its data directory already migrated). Each side's PSS (the program, its web process and its
// network process) is read right then. After one warm-up round of each, the rounds run interleaved (bare,
// shell, bare, shell, …) so that a change of the machine's load hits both sides alike; the ratios are the
// medians of the per-round ratios. PSS shares each library page among every process that maps it: other
// WebKit programs running on the machine lower both sides' figures, and the ratio means most on a quiet
// machine. The shell's clock starts at the harness's start, a few file operations before its fork.
// Asserts nothing.
//
// Usage: bench_desktop [rounds]   (default 5)

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "desktop_session.h"
#include "figures.h"
#include "harness.h"
#include "util/unique_fd.h"

namespace {

using bench::median;
using bench::ms_since;

using namespace shell::e2e;
using shell::e2e::command_name;
using shell::e2e::descendants;
using shell::e2e::DesktopSession;
using Clock = std::chrono::steady_clock;

constexpr auto LOAD_DEADLINE = 60s;

long pss_kib(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);)
    if (line.starts_with("Pss:")) return std::strtol(line.c_str() + 4, nullptr, 10);
  return 0;
}

// PSS of `root` and of the web and network processes below it, in KiB.
long web_pss_kib(pid_t root) {
  long total = pss_kib(root);
  for (const pid_t pid : descendants(root)) {
    const std::string name = command_name(pid);
    if (name.starts_with("WebKitWebProces") || name.starts_with("WebKitNetworkP")) total += pss_kib(pid);
  }
  return total;
}

struct Figures {
  double ms = -1;
  double pss_kib = 0;
};

// Follows a trace file that a starting shell creates and appends to, waking on each write.
class TraceFollower {
 public:
  explicit TraceFollower(const std::filesystem::path& path)
      : path_(path), watch_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    ::inotify_add_watch(watch_.get(), path.parent_path().c_str(), IN_CREATE | IN_MODIFY);
  }

  // Waits until a line of the trace matches; false at the deadline.
  bool wait_for(const std::function<bool(const Json&)>& match, Clock::time_point deadline) {
    while (true) {
      if (read_new(match)) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd p{watch_.get(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 100))) > 0) {
        char events[4096];
        while (::read(watch_.get(), events, sizeof events) > 0) {
        }
      }
    }
  }

 private:
  bool read_new(const std::function<bool(const Json&)>& match) {
    if (!file_) file_.reset(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file_) return false;
    char chunk[16384];
    for (ssize_t n; (n = ::read(file_.get(), chunk, sizeof chunk)) > 0;)
      pending_.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
      const auto event = Json::parse(pending_.substr(0, end), nullptr, false);
      pending_.erase(0, end + 1);
      if (!event.is_discarded() && match(event)) return true;
    }
    return false;
  }

  std::filesystem::path path_;
  shell::util::UniqueFd watch_;
  shell::util::UniqueFd file_;
  std::string pending_;  // read, not yet a whole line
};

Figures shell_round(Shell& shell, const std::map<std::string, std::string>& env) {
  Figures figures;
  // The shell's trace starts anew at each start; the watch is set before the fork so no write is missed.
  TraceFollower trace(shell.root() / "trace.jsonl");
  const auto started = Clock::now();
  shell.start({.env = env});
  const auto core_page_loaded = [](const Json& e) {
    return e.value("ev", "") == "window.loaded" && e.value("url", "").starts_with("http://127.0.0.1:");
  };
  if (trace.wait_for(core_page_loaded, started + LOAD_DEADLINE)) {
    figures.ms = ms_since(started);
    figures.pss_kib = static_cast<double>(web_pss_kib(shell.pid()));
  }
  shell.request({{"op", "system_quit"}});
  if (shell.wait_exit(30s) != 0) figures.ms = -1;
  return figures;
}

struct BareFigures : Figures {
  double own_ms = -1;  // the bare window's own figure, from its main
};

BareFigures bare_round(const Shell& bundle) {
  int to_child[2], from_child[2];
  if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return {};
  const auto started = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    ::execl(BREVANTO_BENCH_BARE, BREVANTO_BENCH_BARE, bundle.bundle_dir().c_str(), bundle.data_dir().c_str(),
            nullptr);
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  BareFigures figures;
  FILE* out = ::fdopen(from_child[0], "r");
  if (std::fscanf(out, "loaded %lf", &figures.own_ms) == 1) {
    figures.ms = ms_since(started);
    figures.pss_kib = static_cast<double>(web_pss_kib(pid));
  }
  ::close(to_child[1]);
  std::fclose(out);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const auto* desktop = DesktopSession::get();
  if (desktop == nullptr) {
    std::fprintf(stderr, "no private desktop: %s\n", DesktopSession::failure().c_str());
    return 1;
  }
  const auto env = desktop->environment();
  for (const auto& [key, value] : env) ::setenv(key.c_str(), value.c_str(), 1);
  std::map<std::string, std::string> shell_env = env;
  shell_env["BREVANTO_DESKTOP_HEADLESS"] = UNSET_ENV;

  Shell shell;
  const Shell bare_bundle;  // only for its bundle and data directory; never started
  // Warm-up: migrates the shell's data directory, and brings both programs' files into the page cache.
  if (bare_round(bare_bundle).ms < 0 || shell_round(shell, shell_env).ms < 0) return 1;
  std::vector<double> shell_ms, shell_pss, bare_ms, bare_pss, bare_own_ms, ms_ratio, pss_ratio;
  for (int i = 0; i < rounds; ++i) {
    const auto bare = bare_round(bare_bundle);
    const auto ours = shell_round(shell, shell_env);
    if (ours.ms < 0 || bare.ms < 0) {
      std::fprintf(stderr, "round %d failed\n", i);
      return 1;
    }
    std::fprintf(stderr, "round %d: bare %.1f ms %.0f KiB, shell %.1f ms %.0f KiB\n", i, bare.ms,
                 bare.pss_kib, ours.ms, ours.pss_kib);
    shell_ms.push_back(ours.ms);
    shell_pss.push_back(ours.pss_kib);
    bare_ms.push_back(bare.ms);
    bare_pss.push_back(bare.pss_kib);
    bare_own_ms.push_back(bare.own_ms);
    ms_ratio.push_back(ours.ms / bare.ms);
    pss_ratio.push_back(ours.pss_kib / bare.pss_kib);
  }
  std::printf("rounds %d interleaved (after one warm-up round), timed from fork, compositing %s\n", rounds,
              env.contains("WEBKIT_DISABLE_COMPOSITING_MODE") ? "off" : "on");
  std::printf("bare window: first page loaded  %8.1f ms   PSS %8.0f KiB (medians)\n", median(bare_ms),
              median(bare_pss));
  std::printf("shell (gtk): first page loaded  %8.1f ms   PSS %8.0f KiB (medians)\n", median(shell_ms),
              median(shell_pss));
  std::printf("ratio shell / bare:             %8.2fx          %8.2fx (medians of per-round ratios)\n",
              median(ms_ratio), median(pss_ratio));
  std::printf("(the bare program's own figure, from its main: %.1f ms)\n", median(bare_own_ms));
  return 0;
}
