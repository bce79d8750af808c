/*
 * Stops children that an earlier run left behind, as recorded in children.pid. next_orphan takes
 * lines from a view one at a time and keeps only those whose pid still runs the recorded
 * executable, which process_runs checks through /proc. stop_orphans collects every such line
 * before it signals anything, runs one SIGTERM-then-SIGKILL plan over their groups, and deletes
 * the file. A file that cannot be read or is not UTF-8 is left in place.
 */
#include "core/orphans.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <vector>

#include "core/children_path.h"
#include "log/log.h"
#include "process/child_process.h"
#include "process/stop_plan.h"
#include "util/file_io.h"
#include "util/text.h"
#include "util/timing.h"

namespace shell::core {
namespace {

// Linux appends this to the exe link of a process whose executable file was deleted or replaced.
constexpr std::string_view DELETED_SUFFIX = " (deleted)";

// Example: "a 5 /x\r\nb" returns "a 5 /x" and leaves "b". A last line without "\n" empties the
// view.
std::string_view take_line(std::string_view& lines) {
  const auto end = lines.find('\n');
  std::string_view line = lines.substr(0, end);
  lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// The executable of `pid` as the system reports it, or none (no such process, a kernel thread, no access).
std::optional<std::string> executable_of(pid_t pid) {
  // readlink does not add a terminating NUL. A result that fills the whole buffer may be cut
  // short, so it is refused instead of being compared.
  char buffer[4096];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(length));
}

bool same_canonical(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Both paths must resolve, so two paths that both fail to resolve never count as equal.
  std::error_code error_a, error_b;
  const auto canonical_a = std::filesystem::canonical(a, error_a);
  const auto canonical_b = std::filesystem::canonical(b, error_b);
  return !error_a && !error_b && canonical_a == canonical_b;
}

}  // namespace

bool process_runs(pid_t pid, const std::filesystem::path& exe) {
  auto actual = executable_of(pid);
  if (!actual) return false;
  if (actual->ends_with(DELETED_SUFFIX)) actual->resize(actual->size() - DELETED_SUFFIX.size());
  // Cheapest test first. Only the canonical comparison touches the file system.
  return *actual == exe.string() || same_path_components(*actual, exe) || same_canonical(*actual, exe);
}

std::optional<std::pair<std::string, pid_t>> next_orphan(std::string_view& lines, pid_t own_pid) {
  while (!lines.empty()) {
    const std::string_view line = take_line(lines);
    // Example: "serve 1234 /opt/my app" gives name "serve", pid "1234" and exe "/opt/my app".
    const auto first = line.find(' ');
    if (first == std::string_view::npos || first == 0) continue;
    const auto second = line.find(' ', first + 1);
    if (second == std::string_view::npos) continue;
    const auto pid = util::parse_decimal(line.substr(first + 1, second - first - 1),
                                         std::numeric_limits<std::uint32_t>::max());
    // A pid that pid_t cannot hold names no process.
    if (!pid || *pid < 2 || *pid > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) continue;
    // A stale line that names a pid now reused by this shell must not signal its own group.
    if (static_cast<pid_t>(*pid) == own_pid) continue;
    const std::string_view exe = util::trim_unicode_whitespace(line.substr(second + 1));
    // A pid reused by another program fails here and is skipped.
    if (exe.empty() || !process_runs(static_cast<pid_t>(*pid), std::filesystem::path(exe))) continue;
    return std::pair{std::string(line.substr(0, first)), static_cast<pid_t>(*pid)};
  }
  return std::nullopt;
}

void stop_orphans(state::CoreContext& core, util::Clock& clock) {
  const auto path = core.data_dir / "children.pid";
  const auto text = util::read_whole_file(path);
  // A file that is not text is treated as unreadable: left in place, nothing signalled.
  if (!text || !util::is_valid_utf8(*text)) return;
  std::vector<std::pair<std::string, pid_t>> orphans;
  std::string_view lines = *text;
  while (auto orphan = next_orphan(lines, ::getpid())) orphans.push_back(std::move(*orphan));
  std::vector<pid_t> pids;
  for (const auto& orphan : orphans) pids.push_back(orphan.second);
  // The index matches the order of pids, because both come from orphans.
  process::GroupTargets groups(std::move(pids), [&](std::size_t i, int signal) {
    const auto& [name, pid] = orphans[i];
    const std::string named = "осиротевший " + name + " pid=" + std::to_string(pid);
    if (signal == SIGTERM) log::write_log_line(core.data_dir, named + " от прошлого запуска — останавливаю");
    process::signal_group(pid, signal);
    if (signal == SIGKILL) log::write_log_line(core.data_dir, named + " SIGKILL");
  });
  // One plan for all groups, so the grace period is shared instead of paid once per orphan.
  const process::StopPlan plan{.first_signal = SIGTERM,
                               .grace = util::scaled(util::STOP_ORPHANS_DEADLINE),
                               .poll_step = util::scaled(util::STOP_POLL_STEP),
                               .last_signal = SIGKILL};
  process::run_stop_plan(plan, groups, clock);
  std::error_code ignored;
  // The file is removed whatever the plan achieved, and a removal error is ignored, so the next
  // start does not read these lines again.
  std::filesystem::remove(path, ignored);
}

}  // namespace shell::core
