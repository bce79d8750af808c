/*
 * Reads per-process CPU time from a proc-style directory tree. parse_proc_stat_ticks pulls utime
 * and stime out of a stat text, and read_proc_cpu_seconds loads the file for one pid and converts
 * ticks to seconds. refine_cpu_seconds overwrites the ps figures of rows with these finer ones
 * wherever the read succeeds.
 */
#include "resources/proc_cpu_times.h"

#include <unistd.h>

#include <limits>
#include <string>

#include "util/file_io.h"
#include "util/text.h"

namespace shell::resources {

std::optional<std::uint64_t> parse_proc_stat_ticks(std::string_view text) {
  const auto close = text.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  // After the name: state (field 3), ppid, pgrp, session, tty_nr, tpgid, flags, minflt, cminflt, majflt,
  // cmajflt, then utime (field 14) and stime (field 15).
  const auto words = split_words(text.substr(close + 1));
  // These are indices into the words after the last ')': word 0 is field 3, so field 14 is index
  // 11 and field 15 is index 12.
  constexpr std::size_t UTIME = 11;
  constexpr std::size_t STIME = 12;
  if (words.size() <= STIME) return std::nullopt;
  // Each part is capped at half the 64-bit range, so their sum cannot overflow.
  constexpr auto LIMIT = std::numeric_limits<std::uint64_t>::max() / 2;
  const auto user = util::parse_decimal(words[UTIME], LIMIT);
  const auto system = util::parse_decimal(words[STIME], LIMIT);
  if (!user || !system) return std::nullopt;
  return *user + *system;
}

std::optional<double> read_proc_cpu_seconds(const std::filesystem::path& proc_root, pid_t pid) {
  // Queried once per process; a non-positive result (sysconf gives -1 on failure) cannot serve as
  // a divisor, so nothing is returned.
  static const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  if (ticks_per_second <= 0) return std::nullopt;
  const auto text = util::read_whole_file(proc_root / std::to_string(pid) / "stat");
  if (!text) return std::nullopt;
  const auto ticks = parse_proc_stat_ticks(*text);
  if (!ticks) return std::nullopt;
  return static_cast<double>(*ticks) / static_cast<double>(ticks_per_second);
}

void refine_cpu_seconds(std::vector<ProcRow>& rows, const std::filesystem::path& proc_root) {
  for (auto& row : rows)
    if (const auto seconds = read_proc_cpu_seconds(proc_root, row.pid)) row.cpu_seconds = *seconds;
}

}  // namespace shell::resources
