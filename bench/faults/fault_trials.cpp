// Fault trials: the shell and the preferences store under SIGKILL, a full disk and a misbehaving core. Each
// trial prints one line of figures. Not a test: nothing is asserted, the figures are for the bench report.
//
// Usage: bench_faults [shell kills = 100] [prefs kills = 1000] [flood seconds = 10]
// The full-disk trial mounts a small tmpfs and needs root (else it says so and is skipped).

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "config/embedded_config.h"
#include "figures.h"
#include "harness.h"
#include "prefs/prefs_json.h"
#include "prefs/prefs_store.h"

namespace fs = std::filesystem;
using shell::e2e::Json;
using shell::e2e::Shell;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using bench::ms_since;

std::mt19937_64 rng{std::random_device{}()};

// Processes started for a shell's run: every one inherits the run's HOME (the shell itself excluded).
std::set<pid_t> children_of_run(const Shell& shell) {
  const std::string home = "HOME=" + (shell.root() / "home").string();
  std::set<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (pid == shell.pid() || pid == ::getpid()) continue;
    std::ifstream in(entry.path() / "environ", std::ios::binary);
    for (std::string var; std::getline(in, var, '\0');) {
      if (var == home) {
        found.insert(pid);
        break;
      }
    }
  }
  return found;
}

bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

std::size_t count_alive(const std::set<pid_t>& pids) {
  return static_cast<std::size_t>(std::count_if(pids.begin(), pids.end(), alive));
}

long rss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  return -1;
}

bool quit(Shell& shell, std::chrono::milliseconds deadline = 60s) {
  try {
    shell.request({{"op", "exit_requested"}});
  } catch (const std::exception&) {
    return false;
  }
  return shell.wait_exit(deadline).has_value();
}

// Ordinary starts, as a user makes them: no test override, the data directory where such a start finds it.
// Only an ordinary start stops what children.pid lists; a test run leaves the children of an earlier run
// alone.
shell::e2e::ShellOptions ordinary_start(const Shell& shell) {
  const fs::path data =
      shell.root() / "home" / ".local" / "share" / shell::config::embedded_config().identifier;
  fs::create_directories(data);
  return {.env = {{"BREVANTO_DESKTOP_DATA_DIR", shell::e2e::UNSET_ENV}}, .data_dir = data};
}

// 1. SIGKILL of the shell at a random moment of a run (from launch to a while after the core's page).
void shell_kills(int kills) {
  Shell shell;
  const auto ordinary = ordinary_start(shell);
  auto start = Clock::now();
  shell.start(ordinary);
  if (!shell.wait_core_page())
    return (void)std::printf("shell kills: the first start never reached the core\n");
  const double ready_ms = ms_since(start);
  quit(shell);
  std::uniform_real_distribution<double> moment(0, ready_ms * 1.5);
  std::size_t left_after_kill = 0, left_after_next = 0, with_children = 0, next_failed = 0, stray = 0;
  for (int i = 0; i < kills; ++i) {
    shell.start(ordinary);
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(moment(rng)));
    ::kill(shell.pid(), SIGKILL);
    shell.wait_exit();
    const auto orphans = children_of_run(shell);
    left_after_kill += orphans.size();
    with_children += !orphans.empty();
    shell.start(ordinary);
    if (!shell.wait_core_page()) ++next_failed;
    left_after_next += count_alive(orphans);
    if (!quit(shell)) {
      ::kill(shell.pid(), SIGKILL);
      shell.wait_exit();
    }
    stray += children_of_run(shell).size();
  }
  std::printf(
      "shell kills: %d SIGKILLs at random moments (0..%.0f ms); children alive after the kill %zu (in %zu "
      "runs), "
      "after the next start %zu; next starts failed %zu; left after their quits %zu\n",
      kills, ready_ms * 1.5, left_after_kill, with_children, left_after_next, next_failed, stray);
}

// 2. SIGKILL of a process saving preferences in a loop; the file is checked after every kill.
void prefs_kills(int kills) {
  const fs::path dir = fs::temp_directory_path() / ("brevanto-prefs-kills-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "app-prefs.json";
  const auto defaults = shell::prefs::load_prefs(dir / "missing.json");
  std::uniform_int_distribution<int> moment_us(0, 60000);  // the writer needs ~10 ms to its first save
  std::size_t unreadable = 0, foreign = 0, backwards = 0;
  std::uint32_t last = 0;
  for (int i = 0; i < kills; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execl(BREVANTO_PREFS_WRITER, BREVANTO_PREFS_WRITER, file.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(moment_us(rng)));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      unreadable += last > 0;  // missing before the first save is fine
      continue;
    }
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    auto parsed = shell::prefs::parse_prefs_file(text);
    if (!parsed) {
      ++unreadable;
      continue;
    }
    const std::uint32_t count = parsed->update_failures;
    parsed->update_failures = defaults.update_failures;
    if (!(*parsed == defaults)) ++foreign;
    if (count < last) ++backwards;
    last = std::max(last, count);
  }
  fs::remove_all(dir);
  std::printf(
      "prefs kills: %d SIGKILLs of a saving loop, %u saves; files that fail to load %zu, holding no written "
      "version %zu, older than one read before %zu\n",
      kills, last, unreadable, foreign, backwards);
}

// Fills the file system of `dir` until a write fails.
void fill(const fs::path& dir) {
  std::ofstream out(dir / "filler", std::ios::binary);
  const std::string block(64 * 1024, 'z');
  while (out.write(block.data(), block.size()) && out.flush()) {
  }
}

std::string read_text(const fs::path& path) { return shell::e2e::read_file(path); }

// 3. A full disk under the data directory while the shell runs, at a quit and at the next start.
void full_disk() {
  Shell shell;
  const fs::path data = shell.root() / "tmpfs";
  fs::create_directories(data);
  if (::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=16m") != 0)
    return (void)std::printf("full disk: skipped (mounting a tmpfs needs root)\n");
  shell.start({.data_dir = data});
  bool ok = shell.wait_core_page().has_value();
  const Json set_dark = {
      {"op", "invoke"}, {"cmd", "set_pref"}, {"args", {{"key", "theme"}, {"value", "dark"}}}};
  ok = ok && shell.request(set_dark).value("ok", false);
  shell::e2e::eventually(
      [&] { return fs::exists(data / "system.json") && fs::exists(data / "children.pid"); }, 30s);
  const auto prefs_before = read_text(data / "app-prefs.json");
  const auto system_before = read_text(data / "system.json");
  const auto log_size_before = fs::file_size(data / "log" / "desktop.log");
  fill(data);
  Json set_light = set_dark;
  set_light["args"]["value"] = "light";
  const Json refused = shell.request(set_light);
  const bool pref_failed_cleanly = !refused.value("ok", true) && refused.contains("error");
  const bool answers = shell.request({{"op", "state"}}).is_object();
  // A child that ends makes its supervisor rewrite children.pid on the full disk: the write fails, and the
  // list written before the disk filled up has to stay whole (an emptied list would hide the running
  // children from the next start).
  const std::string pids_before = read_text(data / "children.pid");
  const auto worker_at = pids_before.find("worker ");
  if (worker_at != std::string::npos) ::kill(std::atoi(pids_before.c_str() + worker_at + 7), SIGKILL);
  std::this_thread::sleep_for(2s);  // system.json is rewritten on the monitor's schedule
  const bool system_kept = read_text(data / "system.json") == system_before || system_before.empty();
  const bool pid_file_whole =
      worker_at != std::string::npos && read_text(data / "children.pid") == pids_before;
  const auto run_children = children_of_run(shell);
  const bool quit_ok = quit(shell);
  const std::size_t left = count_alive(run_children);
  // The next start on the full disk.
  shell.start({.data_dir = data});
  const bool started = shell.wait_core_page(60s).has_value();
  const bool answers_full = started && shell.request({{"op", "state"}}).is_object();
  const auto second_children = children_of_run(shell);
  const bool quit_full = quit(shell);
  const std::size_t left_full = count_alive(second_children) + count_alive(children_of_run(shell));
  const bool prefs_kept = read_text(data / "app-prefs.json") == prefs_before && !prefs_before.empty();
  const bool log_kept = fs::file_size(data / "log" / "desktop.log") >= log_size_before;
  const auto exit_status = shell.wait_exit(1s);
  ::umount2(data.c_str(), MNT_DETACH);
  std::printf(
      "full disk: setup %s; set_pref refused cleanly %s, shell answering %s, system.json kept %s; quit %s "
      "(children "
      "left %zu); start on the full disk %s, answering %s, quit %s (exit %d, children left %zu); prefs kept "
      "%s, "
      "children.pid not truncated %s, log kept %s\n",
      ok ? "ok" : "FAILED", pref_failed_cleanly ? "yes" : "NO", answers ? "yes" : "NO",
      system_kept ? "yes" : "NO", quit_ok ? "ok" : "HUNG", left, started ? "ok" : "FAILED",
      answers_full ? "yes" : "NO", quit_full ? "ok" : "HUNG", exit_status.value_or(-1000), left_full,
      prefs_kept ? "yes" : "NO", pid_file_whole ? "yes" : "NO", log_kept ? "yes" : "NO");
}

long written_bytes(const std::set<pid_t>& pids) {
  long total = 0;
  for (pid_t pid : pids) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("wchar:")) total += std::atol(line.c_str() + 6);
  }
  return total;
}

// 4. A core that floods its output, never exits on request, or closes its pipes.
void bad_core(const char* name, const Json& behaviour, double seconds) {
  Shell shell;
  shell.set_core_behaviour(behaviour);
  shell.start();
  if (!shell.wait_core_page()) return (void)std::printf("core %s: the shell never reached the core\n", name);
  const long rss_start = rss_kib(shell.pid());
  long rss_peak = rss_start;
  const auto start = Clock::now();
  while (ms_since(start) < seconds * 1000) {
    std::this_thread::sleep_for(200ms);
    rss_peak = std::max(rss_peak, rss_kib(shell.pid()));
  }
  const auto run_children = children_of_run(shell);
  const long bytes = written_bytes(run_children);
  const auto quit_start = Clock::now();
  const bool quit_ok = quit(shell, 120s);
  const double quit_ms = ms_since(quit_start);
  const std::size_t left = count_alive(run_children);
  for (pid_t pid : run_children) ::kill(pid, SIGKILL);
  std::printf(
      "core %s: %.0f s, core output %.1f MiB; shell RSS %ld -> peak %ld KiB (%+.1f%%); quit %s in %.0f ms, "
      "children left %zu\n",
      name, seconds, bytes / 1048576.0, rss_start, rss_peak, 100.0 * (rss_peak - rss_start) / rss_start,
      quit_ok ? "ended" : "HUNG", quit_ms, left);
}

}  // namespace

int main(int argc, char** argv) {
  const int kills = argc > 1 ? std::atoi(argv[1]) : 100;
  const int prefs = argc > 2 ? std::atoi(argv[2]) : 1000;
  const double flood_seconds = argc > 3 ? std::atof(argv[3]) : 10;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  try {
    if (prefs > 0) prefs_kills(prefs);
    if (kills > 0) shell_kills(kills);
    full_disk();
    bad_core("flooding", {{"serve", {{"flood", true}}}, {"worker", {{"flood", true}}}}, flood_seconds);
    bad_core("never exiting",
             {{"serve", {{"ignore_term", true}, {"grandchild", true}}}, {"worker", {{"ignore_term", true}}}},
             2);
    bad_core("closing its pipes", {{"serve", {{"close_pipes", true}}}, {"worker", {{"close_pipes", true}}}},
             2);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "fault trials: %s\n", error.what());
    return 1;
  }
}
