/*
 * Turns a ChildCommand into a running child with posix_spawn and reports on it afterwards.
 * spawn_child first copies the three stream descriptors to numbers 3 and above, then has the child
 * dup2 them onto 0, 1 and 2, close everything from 3 up, optionally change directory and lead a
 * new group, with signal mask and dispositions reset. argv and envp point into string copies that
 * stay alive across the call. The helpers open the descriptors a ChildCommand carries and edit
 * environments as "NAME=value" strings. wait_child reaps a child, and the small readers after it
 * decode the status or signal a group.
 */
#include "process/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "util/os_error.h"

// POSIX leaves the declaration of the environment block to the program; only current_environment
// reads it.
extern char** environ;

namespace shell::process {
namespace {

// A descriptor numbered 3 or above, so that placing the standard streams never overwrites another one of
// them.
std::expected<util::UniqueFd, std::string> above_standard_streams(const util::UniqueFd& fd) {
  // F_DUPFD_CLOEXEC with a floor of 3 takes the lowest free number from 3 up. If stdout_fd were 0,
  // the dup2 of standard input onto 0 would replace it before it reached 1; a copy at, say, 5
  // survives every dup2.
  const int copy = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (copy < 0) return std::unexpected(util::last_os_error_text());
  return util::UniqueFd(copy);
}

// posix_spawn's own state, released on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  // The destructor destroys state held by value, so a copy would destroy the same objects twice.
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

// Each pointer aims into its string's own buffer, ending with nullptr: {"ls", "-l"} gives {p0, p1,
// nullptr}. The texts are mutable because exec takes char*, and the pointers go stale if a string
// changes or the vector grows.
std::vector<char*> c_string_pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  result.reserve(texts.size() + 1);
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

std::expected<util::UniqueFd, std::string> open_append(const std::filesystem::path& path) {
  // O_APPEND puts every write at the current end, even with several writers; 0666 is reduced by
  // the umask, so umask 022 gives 0644.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(util::last_os_error_text());
  return util::UniqueFd(fd);
}

std::expected<util::UniqueFd, std::string> duplicate_fd(const util::UniqueFd& fd) {
  // The copy shares the file offset and O_APPEND with fd, so output and error written through the
  // two land in one log.
  const int copy = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return std::unexpected(util::last_os_error_text());
  return util::UniqueFd(copy);
}

std::expected<util::UniqueFd, std::string> open_null_device() {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(util::last_os_error_text());
  return util::UniqueFd(fd);
}

std::vector<std::string> current_environment() {
  std::vector<std::string> env;
  // environ may be null after the environment is cleared, so the array is checked as well as each
  // entry.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) env.emplace_back(*entry);
  return env;
}

// Without '=', find gives npos and substr(0, npos) keeps the whole entry.
std::string_view env_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

void set_env_var(std::vector<std::string>& env, std::string_view name, std::string_view value) {
  // Removing every match first leaves exactly one definition even when env held duplicates; the
  // other entries keep their order.
  std::erase_if(env, [name](const std::string& entry) { return env_name(entry) == name; });
  std::string entry(name);
  entry += '=';
  entry += value;
  env.push_back(std::move(entry));
}

std::expected<void, std::string> check_working_dir(const ChildCommand& command) {
  if (command.working_dir.empty()) return {};
  struct stat info {};
  int error = 0;
  // Checked in the order the child would fail: a missing path (stat's errno, such as ENOENT), not
  // a directory (ENOTDIR), then no search permission (access's errno, such as EACCES). The first
  // failure wins.
  if (::stat(command.working_dir.c_str(), &info) != 0)
    error = errno;
  else if (!S_ISDIR(info.st_mode))
    error = ENOTDIR;
  else if (::access(command.working_dir.c_str(), X_OK) != 0)
    error = errno;
  if (error == 0) return {};
  return std::unexpected(working_dir_error_text(command.working_dir, error));
}

std::string working_dir_error_text(const std::filesystem::path& dir, int error) {
  return "рабочая папка " + dir.string() + ": " + util::os_error_text(error);
}

std::expected<pid_t, std::string> spawn_child(const ChildCommand& command) {
  // Every copy is made before posix_spawn state exists, so a failed copy returns early. The copies
  // in `high` are closed in this process when the function returns.
  const util::UniqueFd* streams[3] = {&command.stdin_fd, &command.stdout_fd, &command.stderr_fd};
  util::UniqueFd high[3];
  for (int i = 0; i < 3; ++i) {
    auto fd = above_standard_streams(*streams[i]);
    if (!fd) return std::unexpected(fd.error());
    high[i] = std::move(*fd);
  }
  SpawnSetup setup;
  for (int i = 0; i < 3; ++i) posix_spawn_file_actions_adddup2(&setup.actions, high[i].get(), i);
  // Descriptors this process inherited without close-on-exec (from a desktop or a terminal) stop here too.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (!command.working_dir.empty())
    posix_spawn_file_actions_addchdir_np(&setup.actions, command.working_dir.c_str());
  // An empty mask unblocks every signal in the child, and a full default set returns every signal
  // to its default action, so what this process ignores or handles does not carry over.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (command.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 makes the child's own pid its group id, so signal_group with that pid later reaches
    // it and the descendants that stay in its group.
    posix_spawnattr_setpgroup(&setup.attributes, 0);
  }
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &all);
  posix_spawnattr_setflags(&setup.attributes, flags);

  // argv[0] is the program path itself. env is copied because the pointer arrays need mutable
  // strings and the command is const.
  std::vector<std::string> argv_texts{command.program.string()};
  argv_texts.insert(argv_texts.end(), command.args.begin(), command.args.end());
  std::vector<std::string> env_texts = command.env;
  auto argv = c_string_pointers(argv_texts);
  auto envp = c_string_pointers(env_texts);
  pid_t pid = -1;
  const int rc =
      posix_spawn(&pid, command.program.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
  if (rc == 0) return pid;
  // The spawn's one error number does not say whether entering the directory or executing the program
  // failed: a directory that cannot be entered is named.
  if (auto usable = check_working_dir(command); !usable) return std::unexpected(usable.error());
  // The directory checked out, so the spawn's error number is reported as it is.
  return std::unexpected(util::os_error_text(rc));
}

WaitOutcome wait_child(pid_t pid) {
  int status = 0;
  // Only EINTR is retried; any other failure, such as ECHILD for a pid already reaped, becomes the
  // error text.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(util::last_os_error_text());
  }
  return status;
}

std::string format_wait_outcome(const WaitOutcome& outcome) {
  if (!outcome) return "Err(" + outcome.error() + ")";
  // exit(3) gives "Ok(Some(3))"; an end by SIGTERM is not WIFEXITED and gives "Ok(None)".
  if (WIFEXITED(*outcome)) return "Ok(Some(" + std::to_string(WEXITSTATUS(*outcome)) + "))";
  return "Ok(None)";
}

bool exited_cleanly(const WaitOutcome& outcome) {
  return outcome && WIFEXITED(*outcome) && WEXITSTATUS(*outcome) == 0;
}

// Ids below 2 are refused before killpg, which would otherwise treat 0 as the caller's own group.
bool signal_group(pid_t pgid, int signal) { return pgid >= 2 && ::killpg(pgid, signal) == 0; }

// Signal 0 delivers nothing; the call fails when no member is left, and any failure, EPERM
// included, reads as false.
bool group_exists(pid_t pgid) { return signal_group(pgid, 0); }

std::expected<void, std::string> attach_log_output(ChildCommand& command,
                                                   const std::filesystem::path& log_file) {
  // All three descriptors are opened before `command` changes, so a failure returns with its
  // fields untouched.
  auto log = open_append(log_file);
  if (!log) return std::unexpected(log.error());
  auto second = duplicate_fd(*log);
  if (!second) return std::unexpected(second.error());
  auto null_device = open_null_device();
  if (!null_device) return std::unexpected(null_device.error());
  command.stdin_fd = std::move(*null_device);
  command.stdout_fd = std::move(*log);
  command.stderr_fd = std::move(*second);
  return {};
}

}  // namespace shell::process
