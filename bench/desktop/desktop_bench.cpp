// The desktop backend against a bare WebKitGTK window (bench/desktop/bare_window.cpp), in one run on a
// private X server: per round, a warm start of the shell (its data directory already migrated) to the
// core's first page loaded in the web view, and a start of the bare window program to the same stand-in
// core page loaded; each side's PSS (the program, its web process and its network process) right then.
// Prints medians and the ratios to the bare window; asserts nothing.
//
// Usage: bench_desktop [rounds]   (default 5)

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "desktop_session.h"
#include "harness.h"

namespace {

using namespace shell::e2e;
using shell::e2e::command_name;
using shell::e2e::descendants;
using shell::e2e::DesktopSession;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values.empty() ? 0 : values[values.size() / 2];
}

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

Figures shell_round(Shell& shell, const std::map<std::string, std::string>& env) {
  Figures figures;
  const auto started = Clock::now();
  shell.start({.env = env});
  const auto loaded = shell.wait_trace(
      [](const Json& e) {
        return e.value("ev", "") == "window.loaded" && e.value("url", "").starts_with("http://127.0.0.1:");
      },
      60s);
  if (loaded) {
    figures.ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    figures.pss_kib = static_cast<double>(web_pss_kib(shell.pid()));
  }
  shell.request({{"op", "system_quit"}});
  if (shell.wait_exit(30s) != 0) figures.ms = -1;
  return figures;
}

Figures bare_round() {
  Shell bundle;  // only for its bundle and data directory; never started
  int to_child[2], from_child[2];
  if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return {};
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
  Figures figures;
  FILE* out = ::fdopen(from_child[0], "r");
  if (std::fscanf(out, "loaded %lf", &figures.ms) == 1)
    figures.pss_kib = static_cast<double>(web_pss_kib(pid));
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
  if (shell_round(shell, shell_env).ms < 0 || bare_round().ms < 0) return 1;  // warm-up; migrates the data
  std::vector<double> shell_ms, shell_pss, bare_ms, bare_pss;
  for (int i = 0; i < rounds; ++i) {
    const auto ours = shell_round(shell, shell_env);
    const auto bare = bare_round();
    if (ours.ms < 0 || bare.ms < 0) {
      std::fprintf(stderr, "round %d failed\n", i);
      return 1;
    }
    shell_ms.push_back(ours.ms);
    shell_pss.push_back(ours.pss_kib);
    bare_ms.push_back(bare.ms);
    bare_pss.push_back(bare.pss_kib);
  }
  std::printf("rounds %d (after one warm-up round), compositing %s\n", rounds,
              env.contains("WEBKIT_DISABLE_COMPOSITING_MODE") ? "off" : "on");
  std::printf("bare window: first page loaded  %8.1f ms   PSS %8.0f KiB (medians)\n", median(bare_ms),
              median(bare_pss));
  std::printf("shell (gtk): first page loaded  %8.1f ms   PSS %8.0f KiB (medians)\n", median(shell_ms),
              median(shell_pss));
  std::printf("ratio shell / bare:             %8.2fx          %8.2fx\n", median(shell_ms) / median(bare_ms),
              median(shell_pss) / median(bare_pss));
  return 0;
}
