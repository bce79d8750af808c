#pragma once
// Children that an earlier run of the shell left behind (its children.pid survived it).

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "state/core_context.h"
#include "util/clock.h"

namespace shell::core {

// Reads children.pid and stops the process group of every line that still names a running child of the
// recorded program: SIGTERM, up to 3 s, then SIGKILL to what is left; logs each. Deletes the file afterwards.
// Does nothing when the file cannot be read. The wait is measured on `clock`. Blocks.
void stop_orphans(state::CoreContext& core, util::Clock& clock = util::real_clock());

// Advances `lines` past the next line that names a child to stop and returns its name and pid, skipping lines
// that do not: "<name> <pid> <exe>" with a non-empty name, a decimal pid of at least 2 that is not `own_pid`,
// a non-empty exe (the rest of the line, trimmed; it may hold spaces), and a running process whose executable
// is that exe. None at the end.
std::optional<std::pair<std::string, pid_t>> next_orphan(std::string_view& lines, pid_t own_pid);

// Whether the process `pid` runs the executable `exe`: the same bytes, the same path components, or the same
// canonical path. The system's path of a deleted executable (" (deleted)" appended) counts as its old path.
bool process_runs(pid_t pid, const std::filesystem::path& exe);

}  // namespace shell::core
