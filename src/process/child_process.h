#pragma once
// Starting and waiting for child processes: owned descriptors, a spawn description, the spawn itself (exec
// failures come back as errors), blocking waits and the forms in which a wait's outcome is logged.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/unique_fd.h"

namespace shell::process {

// Everything a child is started with. Nothing is started until `spawn_child`.
struct ChildCommand {
  std::filesystem::path program;  // absolute; no PATH search
  std::vector<std::string> args;  // after the program's own name
  std::filesystem::path working_dir;
  std::vector<std::string> env;  // the child's whole environment, "NAME=value" each
  util::UniqueFd stdin_fd;
  util::UniqueFd stdout_fd;
  util::UniqueFd stderr_fd;
  bool new_process_group = false;  // a group of its own, led by the child (pgid = pid)
};

// The texts' characters as the null-terminated pointer array that exec takes; valid while `texts` lives.
std::vector<char*> c_string_pointers(std::vector<std::string>& texts);
// Opens `path` for appending, creating it with the permission bits 0666 (before the umask); close-on-exec.
std::expected<util::UniqueFd, std::string> open_append(const std::filesystem::path& path);
// A second close-on-exec descriptor of the same open file.
std::expected<util::UniqueFd, std::string> duplicate_fd(const util::UniqueFd& fd);
// The null device, for reading.
std::expected<util::UniqueFd, std::string> open_null_device();

// The process's environment at this moment, "NAME=value" each, in its order.
std::vector<std::string> current_environment();
// Removes every entry named `name` and appends `name=value`.
void set_env_var(std::vector<std::string>& env, std::string_view name, std::string_view value);
// The name of an entry "NAME=value" (the whole entry when it holds no "=").
std::string_view env_name(std::string_view entry);

// Gives the command the null device as standard input and the log file (appended, created 0666) as standard
// output and error. Fails with the system's text when a file cannot be opened.
std::expected<void, std::string> attach_log_output(ChildCommand& command,
                                                   const std::filesystem::path& log_file);

// Whether the command's working directory (when it names one) is a directory the child can enter; else
// `working_dir_error_text` with the cause. Any thread.
std::expected<void, std::string> check_working_dir(const ChildCommand& command);
// "рабочая папка <dir>: <the system's text of error>": a start that failed at the working directory names
// it, where the error number alone would read as if the program were missing.
std::string working_dir_error_text(const std::filesystem::path& dir, int error);

// Starts the command: the three descriptors become the child's standard streams, every other descriptor of
// this process stays behind (also those inherited without close-on-exec), signal mask and dispositions are
// reset. Returns the child's pid; when the start fails, the error of `check_working_dir` when the working
// directory cannot be entered, else the system's error text. Any thread.
std::expected<pid_t, std::string> spawn_child(const ChildCommand& command);

// A raw wait status, or the error of the wait.
using WaitOutcome = std::expected<int, std::string>;
// Waits (blocking) until the child `pid` has ended and reaps it.
WaitOutcome wait_child(pid_t pid);
// "Ok(Some(<code>))", "Ok(None)" (ended by a signal) or "Err(<error>)".
std::string format_wait_outcome(const WaitOutcome& outcome);
// True only for a plain exit with code 0.
bool exited_cleanly(const WaitOutcome& outcome);

// Sends `signal` to the process group `pgid`; refuses (false) for ids below 2. True when the call succeeded.
bool signal_group(pid_t pgid, int signal);
// Whether the process group `pgid` still has a member (a signal 0 reaches it); false for ids below 2.
bool group_exists(pid_t pgid);

}  // namespace shell::process
