#include "process/child_gate.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "util/os_error.h"

namespace shell::process {
namespace {

// In the child, descriptors 0-2 are its standard streams, 3 its end of the gate and 4 the pipe on which a
// failed exec reports its errno. Everything is placed from above them, so no placement overwrites a source.
constexpr int GATE_FD = 3;
constexpr int EXEC_ERROR_FD = 4;
constexpr int FIRST_FREE_FD = 5;
constexpr char GO_AHEAD = 'g';

std::expected<util::UniqueFd, std::string> above_child_slots(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, FIRST_FREE_FD);
  if (copy < 0) return std::unexpected(util::last_os_error_text());
  return util::UniqueFd(copy);
}

// Everything the child needs, made before the fork: after it only async-signal-safe calls are allowed.
struct ChildPlan {
  std::array<util::UniqueFd, 5> fds;  // placed at 0..4
  std::vector<std::string> argv_texts;
  std::vector<std::string> env_texts;
  std::vector<char*> argv;
  std::vector<char*> envp;
  const char* program = nullptr;
  const char* working_dir = nullptr;
  bool new_process_group = false;
  unsigned max_fd = 0;  // for closing one by one where close_range is missing
};

// What the child reports on its error pipe when it cannot run its program.
struct StartFailure {
  int error = 0;
  int at_working_dir = 0;  // 1: entering the working directory failed, not executing the program
};

[[noreturn]] void report_and_exit(int error, bool at_working_dir) {
  const StartFailure failure{error, at_working_dir ? 1 : 0};
  [[maybe_unused]] const auto written = ::write(EXEC_ERROR_FD, &failure, sizeof failure);
  ::_exit(127);
}

void close_from(unsigned first, unsigned max_fd) {
  if (::close_range(first, ~0U, 0) == 0) return;
  for (unsigned fd = first; fd <= max_fd; ++fd) ::close(static_cast<int>(fd));
}

void reset_signals() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The child's side: take its descriptors, drop every other one, wait at the gate, then execute.
[[noreturn]] void run_child(const ChildPlan& plan) {
  for (int i = 0; i < 3; ++i)
    if (::dup2(plan.fds[i].get(), i) < 0) ::_exit(127);
  if (::dup2(plan.fds[GATE_FD].get(), GATE_FD) < 0) ::_exit(127);
  if (::dup3(plan.fds[EXEC_ERROR_FD].get(), EXEC_ERROR_FD, O_CLOEXEC) < 0) ::_exit(127);
  close_from(FIRST_FREE_FD, plan.max_fd);
  if (plan.new_process_group) ::setpgid(0, 0);
  reset_signals();
  char byte = 0;
  ssize_t n;
  while ((n = ::read(GATE_FD, &byte, 1)) < 0 && errno == EINTR) {
  }
  if (n != 1 || byte != GO_AHEAD) ::_exit(SPAWN_GATE_CLOSED_EXIT);
  ::close(GATE_FD);
  if (plan.working_dir != nullptr && ::chdir(plan.working_dir) != 0) report_and_exit(errno, true);
  ::execve(plan.program, plan.argv.data(), plan.envp.data());
  report_and_exit(errno, false);
}

std::expected<void, std::string> take_streams(ChildPlan& plan, const ChildCommand& command) {
  const util::UniqueFd* streams[3] = {&command.stdin_fd, &command.stdout_fd, &command.stderr_fd};
  for (int i = 0; i < 3; ++i) {
    auto fd = above_child_slots(streams[i]->get());
    if (!fd) return std::unexpected(fd.error());
    plan.fds[i] = std::move(*fd);
  }
  return {};
}

void take_texts(ChildPlan& plan, const ChildCommand& command) {
  plan.argv_texts = {command.program.string()};
  plan.argv_texts.insert(plan.argv_texts.end(), command.args.begin(), command.args.end());
  plan.env_texts = command.env;
  plan.argv = c_string_pointers(plan.argv_texts);
  plan.envp = c_string_pointers(plan.env_texts);
  plan.program = command.program.c_str();
  if (!command.working_dir.empty()) plan.working_dir = command.working_dir.c_str();
  plan.new_process_group = command.new_process_group;
  rlimit limit{};
  plan.max_fd = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                    ? static_cast<unsigned>(std::min<rlim_t>(limit.rlim_cur, 1u << 20))
                    : 65536u;
}

}  // namespace

GatedChild::GatedChild(GatedChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      released_(other.released_),
      gate_(std::move(other.gate_)),
      exec_errors_(std::move(other.exec_errors_)),
      working_dir_(std::move(other.working_dir_)) {}

GatedChild::~GatedChild() {
  if (pid_ < 0 || released_) return;
  gate_.reset();
  exec_errors_.reset();
  (void)wait_child(pid_);
}

std::expected<pid_t, std::string> GatedChild::release() {
  released_ = true;
  // A socket, so that a child that is already gone costs an error here instead of SIGPIPE.
  [[maybe_unused]] const auto sent = ::send(gate_.get(), &GO_AHEAD, 1, MSG_NOSIGNAL);
  gate_.reset();
  StartFailure failure;
  std::size_t got = 0;
  while (got < sizeof failure) {
    const ssize_t n =
        ::read(exec_errors_.get(), reinterpret_cast<char*>(&failure) + got, sizeof failure - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  exec_errors_.reset();
  // The pipe closes without a word when the program has been executed (or the child died at the gate).
  if (got < sizeof failure) return pid_;
  (void)wait_child(pid_);
  if (failure.at_working_dir != 0)
    return std::unexpected(working_dir_error_text(working_dir_, failure.error));
  return std::unexpected(util::os_error_text(failure.error));
}

std::expected<GatedChild, std::string> spawn_gated_child(const ChildCommand& command) {
  ChildPlan plan;
  if (auto streams = take_streams(plan, command); !streams) return std::unexpected(streams.error());
  int gate[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gate) != 0)
    return std::unexpected(util::last_os_error_text());
  util::UniqueFd parent_gate(gate[0]);
  util::UniqueFd child_gate(gate[1]);
  int errors[2];
  if (::pipe2(errors, O_CLOEXEC) != 0) return std::unexpected(util::last_os_error_text());
  util::UniqueFd error_read(errors[0]);
  util::UniqueFd error_write(errors[1]);
  for (auto [from, to] : {std::pair{&child_gate, GATE_FD}, std::pair{&error_write, EXEC_ERROR_FD}}) {
    auto fd = above_child_slots(from->get());
    if (!fd) return std::unexpected(fd.error());
    plan.fds[to] = std::move(*fd);
  }
  take_texts(plan, command);

  // Signals stay blocked across the fork, so no handler of this process runs in the child before it has
  // reset them.
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::fork();
  if (pid == 0) run_child(plan);
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) return std::unexpected(util::os_error_text(fork_error));
  // Also from this side, so that the group exists for killpg before the child has run at all.
  if (command.new_process_group) ::setpgid(pid, pid);
  return GatedChild(pid, std::move(parent_gate), std::move(error_read), command.working_dir);
}

}  // namespace shell::process
