#pragma once
// The one builder of the core's processes: the PHP interpreter running the core's entry script with the
// caller's arguments, in the core's directory, with the core's environment, and its output appended to
// log/<name>.log in the data directory.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "process/child_process.h"
#include "state/core_context.h"

namespace shell::core {

// Put in front of the shell's PATH for every core process.
inline constexpr std::string_view CORE_PATH_PREFIX = "/opt/homebrew/bin:/usr/local/bin:";
// Follows the prefix when the shell has no PATH or one that is not valid UTF-8.
inline constexpr std::string_view CORE_PATH_FALLBACK = "/usr/bin:/bin:/usr/sbin:/sbin";

// The prepared command: `php` with the entry script app_dir/bin/brevanto and `args`, working directory
// `app_dir`, standard input from the null device, standard output and error on one open log file
// data_dir/log/<log_name>.log (append, created 0666). Starts nothing; the caller asks for a process group and
// may replace standard output. Fails with the system's error text when the log file or the null device cannot
// be opened or duplicated (the folder "log" is never created here). Any thread.
std::expected<process::ChildCommand, std::string> build_core_command(const state::CoreContext& core,
                                                                     const std::vector<std::string>& args,
                                                                     std::string_view log_name);

// The core's environment made from `shell_env` ("NAME=value" entries): every variable whose name begins with
// "BREVANTO_" removed, then PATH, BREVANTO_SYSTEM_LANG, BREVANTO_DATA_DIR, BREVANTO_LOCAL, BREVANTO_BIND,
// BREVANTO_PORT and BREVANTO_SHELL_TOKEN set, in that order. Pure.
std::vector<std::string> core_environment(const state::CoreContext& core, std::vector<std::string> shell_env,
                                          std::string_view system_lang);

}  // namespace shell::core
