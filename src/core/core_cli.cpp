#include "core/core_cli.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <future>
#include <memory>
#include <span>
#include <thread>

#include "core/core_command.h"
#include "core/running_commands.h"
#include "process/stop_plan.h"
#include "util/os_error.h"
#include "util/text.h"
#include "util/timing.h"

namespace shell::core {
namespace {

std::string join_args(const std::vector<std::string>& args) {
  std::string joined;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += args[i];
  }
  return joined;
}

// `text` without Unicode white space at its end.
std::string_view trim_end(std::string_view text) {
  const std::string_view trimmed = util::trim_unicode_whitespace(text);
  if (trimmed.empty()) return {};
  return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

// Writes the pieces with one call where the system allows (an appended line stays whole beside other
// writers), resuming after a partial write. Ignores errors.
void write_pieces(int fd, std::array<std::string_view, 3> texts) {
  std::array<iovec, 3> pieces;
  for (std::size_t i = 0; i < texts.size(); ++i)
    pieces[i] = {const_cast<char*>(texts[i].data()), texts[i].size()};
  std::span<iovec> left(pieces);
  while (!left.empty()) {
    const ssize_t n = ::writev(fd, left.data(), static_cast<int>(left.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    auto written = static_cast<std::size_t>(n);
    while (!left.empty() && written >= left.front().iov_len) {
      written -= left.front().iov_len;
      left = left.subspan(1);
    }
    if (!left.empty()) {
      left.front().iov_base = static_cast<char*>(left.front().iov_base) + written;
      left.front().iov_len -= written;
    }
  }
}

void write_transcript(const state::CoreContext& core, std::string_view label,
                      const std::vector<std::string>& args, std::string_view output) {
  auto fd = process::open_append(core.data_dir / "log" / (std::string(label) + ".log"));
  if (!fd) return;
  // Written from its pieces, so that a long output is not copied into one line first.
  const std::string prefix = "[" + join_args(args) + "] ";
  write_pieces(fd->get(), {prefix, trim_end(output), "\n"});
}

// The command's child, looked at without blocking; it counts as running until it has been reaped or its
// status query fails. The last signal goes to its whole group, and the child is then reaped; so too, at the
// next look, when the running commands must end.
class CommandTarget final : public process::StopTargets {
 public:
  explicit CommandTarget(pid_t pid) : pid_(pid) {}

  bool any_running() override {
    for (;;) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done < 0 && errno == EINTR) continue;
      if (done < 0) status_ = std::unexpected(util::os_error_text(errno));
      if (done == pid_) status_ = status;
      if (done == 0 && running_commands_must_end()) {
        send(SIGKILL, process::SignalTo::every_target);
        return false;
      }
      return done == 0;
    }
  }

  void send(int signal, process::SignalTo) override {
    process::signal_group(pid_, signal);
    const auto reaped = process::wait_child(pid_);
    status_ = reaped ? *reaped : 0;
  }

  // The wait status, or the error of the status query.
  const std::expected<int, std::string>& status() const { return status_; }

 private:
  pid_t pid_;
  std::expected<int, std::string> status_ = 0;
};

}  // namespace

std::string format_exit_code(const std::optional<std::int32_t>& code) {
  return code ? "Some(" + std::to_string(*code) + ")" : "None";
}

std::expected<CliOutput, std::string> run_core_cli(const state::CoreContext& core,
                                                   const std::vector<std::string>& args,
                                                   std::string_view label,
                                                   std::optional<std::chrono::milliseconds> timeout,
                                                   bool transcript) {
  // Counted before anything is prepared, so that a wait for the running commands does not miss a command
  // about to start; refused once the shell has begun to quit or to restart.
  const RunningCommand running(core);
  if (!running) return std::unexpected(std::string(COMMAND_REFUSED_AT_STOP));
  auto command = build_core_command(core, args, label);
  if (!command) return std::unexpected(command.error());
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0)
    return std::unexpected("не запустился php: " + util::os_error_text(errno));
  util::UniqueFd read_end(ends[0]);
  command->stdout_fd = util::UniqueFd(ends[1]);
  command->new_process_group = true;
  const auto pid = process::spawn_child(*command);
  // The parent's copy of the write end must go, or the reader never sees the end of the output.
  command->stdout_fd.reset();
  if (!pid) return std::unexpected("не запустился php: " + pid.error());

  // The reader owns the stop signal with this call: a reader left to end by itself still has it. It runs
  // detached and only its future is waited for, so a process that exits while this call waits for the command
  // (a worker thread's event report, say) leaves no thread behind that nobody joins.
  auto stop = std::make_shared<util::UniqueFd>(::eventfd(0, EFD_CLOEXEC));
  std::promise<std::string> text;
  auto text_future = text.get_future();
  std::thread([pipe = std::move(read_end), text = std::move(text), stop]() mutable {
    try {
      text.set_value(process::read_child_stdout(std::move(pipe), stop->get()));
    } catch (...) {
      text.set_value({});
    }
  }).detach();
  // No first signal: the command ends by itself, or is killed at the time-out.
  process::StopPlan plan{.poll_step = util::scaled(util::CLI_POLL_STEP), .last_signal = SIGKILL};
  if (timeout) plan.grace = util::scaled_timeout(*timeout);
  CommandTarget child(*pid);
  const bool timed_out = process::run_stop_plan(plan, child) == process::StopEnd::last_signal;
  if (!child.status()) return std::unexpected(child.status().error());
  // Whatever still holds the pipe was left behind by the command; its output is not waited for long.
  if (text_future.wait_for(util::scaled(util::CLI_OUTPUT_GRACE)) != std::future_status::ready &&
      stop->valid()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(stop->get(), &one, sizeof one);
  }
  std::string output = text_future.get();
  if (transcript) write_transcript(core, label, args, output);
  if (timed_out) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*timeout).count();
    return std::unexpected(join_args(args) + " не ответил за " + std::to_string(seconds) + "s");
  }
  CliOutput result;
  if (WIFEXITED(*child.status())) result.code = WEXITSTATUS(*child.status());
  result.stdout = std::move(output);
  return result;
}

}  // namespace shell::core
