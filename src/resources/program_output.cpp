/*
 * Runs a program with a fixed argument list and collects its standard output within a time limit.
 * program_output creates a close-on-exec pipe and spawns the program with stdin and stderr on
 * /dev/null and stdout on the pipe's write end. It then closes its own write end, and read_all
 * drains the read end until end of file, a time-out or PROGRAM_OUTPUT_LIMIT. After a successful
 * spawn the child is always reaped, and killed first when the output was incomplete.
 */
#include "resources/program_output.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/os_error.h"
#include "util/unique_fd.h"

namespace shell::resources {
namespace {

using Clock = std::chrono::steady_clock;

// Reads the pipe until end of file; false on a time-out, a read error or too much output.
bool read_all(int fd, std::string& out, Clock::time_point deadline) {
  char buffer[65536];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd waiting{fd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready != 1) return false;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    // The size is checked before appending, so the string never exceeds PROGRAM_OUTPUT_LIMIT;
    // going over counts as failure, not truncation.
    if (out.size() + static_cast<std::size_t>(got) > PROGRAM_OUTPUT_LIMIT) return false;
    out.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

std::expected<std::string, std::string> program_output(const std::filesystem::path& program,
                                                       const std::vector<std::string>& args,
                                                       std::chrono::milliseconds timeout) {
  int ends[2];
  // O_CLOEXEC keeps both ends out of the child except through the dup2 below, which gives fd 1
  // without the flag.
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(util::os_error_text(errno));
  util::UniqueFd read_end(ends[0]);
  util::UniqueFd write_end(ends[1]);

  // These file actions run in the child before exec: stdin from /dev/null, stdout onto the pipe,
  // stderr to /dev/null.
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, write_end.get(), 1);
  ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into words, which must stay alive until posix_spawn returns.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The child gets only LC_ALL=C as its environment, so its output is in the C locale whatever the
  // caller's settings; posix_spawn does no PATH search, so `program` must be a path.
  char* no_environment[] = {const_cast<char*>("LC_ALL=C"), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), no_environment);
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::unexpected(util::os_error_text(spawned));
  // Closing the parent's write end lets read_all see end of file once the child exits; otherwise
  // the read would wait until the deadline.
  write_end.reset();

  std::string out;
  const bool complete = read_all(read_end.get(), out, Clock::now() + timeout);
  // The child is killed so that waitpid below cannot block on a process that keeps running.
  if (!complete) ::kill(pid, SIGKILL);
  int status = 0;
  // The child is reaped on every path, retrying on EINTR, so no zombie is left.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!complete) return std::unexpected(std::string("no complete output"));
  return out;
}

}  // namespace shell::resources
