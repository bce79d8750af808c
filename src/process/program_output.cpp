/*
 * Runs a program for its standard output under a time limit and a size cap. program_output makes a
 * close-on-exec pipe and spawns the program with the write end as standard output, /dev/null as
 * input and error, and LC_ALL=C as its whole environment. It then closes its own write end so that
 * the read side reaches end of file. read_all polls against one deadline and reads in 64 KiB
 * pieces. On failure the child gets SIGKILL, and after any spawn it is reaped before returning.
 */
#include "process/program_output.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "process/child_process.h"
#include "util/os_error.h"
#include "util/unique_fd.h"

namespace shell::process {
namespace {

using Clock = std::chrono::steady_clock;

// Reads the pipe until end of file; false on a time-out, a read error or too much output.
bool read_all(int fd, std::string& out, Clock::time_point deadline) {
  char buffer[65536];
  while (true) {
    // Recomputed from the one deadline each round, so many short reads cannot stretch the total
    // past `timeout`; a remainder under a millisecond truncates to 0 and counts as a time-out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd waiting{fd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    // 0 means the time ran out; a closed write end shows as ready 1 with POLLHUP, and the read
    // then returns 0.
    if (ready != 1) return false;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    // Checked before appending, so `out` never exceeds the limit: with 32 MiB already held, one
    // more byte fails.
    if (out.size() + static_cast<std::size_t>(got) > PROGRAM_OUTPUT_LIMIT) return false;
    out.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

std::expected<std::string, std::string> program_output(const std::filesystem::path& program,
                                                       const std::vector<std::string>& args,
                                                       std::chrono::milliseconds timeout) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(util::os_error_text(errno));
  util::UniqueFd read_end(ends[0]);
  ChildCommand command{.program = program, .args = args, .env = {"LC_ALL=C"}};
  command.stdout_fd = util::UniqueFd(ends[1]);
  auto null_in = open_null_device();
  if (!null_in) return std::unexpected(null_in.error());
  auto null_err = open_null_device();
  if (!null_err) return std::unexpected(null_err.error());
  command.stdin_fd = std::move(*null_in);
  command.stderr_fd = std::move(*null_err);
  const auto pid = spawn_child(command);
  if (!pid) return std::unexpected(pid.error());
  // While this process holds a write end the pipe never reaches end of file, and read_all would
  // always run to the deadline.
  command.stdout_fd.reset();

  std::string out;
  const bool complete = read_all(read_end.get(), out, Clock::now() + timeout);
  // SIGKILL goes to the pid alone, not its group; the wait after it reaps the child, and its
  // outcome is dropped because the status is not part of the result.
  if (!complete) ::kill(*pid, SIGKILL);
  (void)wait_child(*pid);
  if (!complete) return std::unexpected(std::string("no complete output"));
  return out;
}

}  // namespace shell::process
