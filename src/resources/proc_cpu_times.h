#pragma once
// The cumulative CPU time of processes as the Linux kernel counts it, in /proc/<pid>/stat: clock ticks, where
// `ps` prints whole seconds (too coarse for a share over one second). Pure parser and plain file reads; any
// thread. Where there is no /proc (or a process is gone), the readers give none and callers keep what they
// had.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "resources/ps_rows.h"

namespace shell::resources {

// utime + stime (fields 14 and 15) of a /proc/<pid>/stat text, in clock ticks. The fields are counted from
// the LAST ")" of the text, since the command name before it, in parentheses, may hold blanks and ")". None
// when there is no ")" or either field is missing or not a decimal number.
std::optional<std::uint64_t> parse_proc_stat_ticks(std::string_view text);

// The cumulative CPU seconds of process `pid` from `proc_root`/<pid>/stat (ticks over sysconf(_SC_CLK_TCK)).
// None when the file cannot be read (the process ended, no /proc) or does not parse.
std::optional<double> read_proc_cpu_seconds(const std::filesystem::path& proc_root, pid_t pid);

// Replaces the CPU seconds of every row by those of `proc_root` where they can be read; other rows keep the
// figure ps printed.
void refine_cpu_seconds(std::vector<ProcRow>& rows, const std::filesystem::path& proc_root);

}  // namespace shell::resources
