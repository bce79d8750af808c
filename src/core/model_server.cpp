/*
 * Keeps one model server on the loopback port for as long as the shell is not quitting.
 * keep_model_server loops: when the port already answers, it only looks again later. Otherwise it
 * reads the executable named by the pointer file in the data directory and starts it under the
 * slot's lock through start_recorded_child. It then blocks until the server exits, empties the
 * slot and the record, and pauses. The slot, its lock, the registry and `quitting` are shared with
 * stop_children, which sets `quitting` and signals the group of whatever pid the slot holds.
 */
#include "core/model_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/children_path.h"
#include "core/children_registry.h"
#include "core/supervisor_pause.h"
#include "log/log.h"
#include "process/child_process.h"
#include "util/file_io.h"
#include "util/strict_json.h"
#include "util/timing.h"

namespace shell::core {
namespace {

// The server runs "serve" from the executable's own folder, with the shell's environment plus a
// fixed host, port and limits, and its output goes to log/ollama.log.
std::expected<process::ChildCommand, std::string> model_server_command(const state::CoreContext& core,
                                                                       const std::filesystem::path& exe) {
  process::ChildCommand command;
  command.program = exe;
  command.args = {"serve"};
  command.working_dir = exe.parent_path();
  command.env = process::current_environment();
  process::set_env_var(command.env, "OLLAMA_HOST",
                       std::string(MODEL_SERVER_HOST) + ":" + std::to_string(MODEL_SERVER_PORT));
  process::set_env_var(command.env, "OLLAMA_MAX_LOADED_MODELS", "1");
  process::set_env_var(command.env, "OLLAMA_NUM_PARALLEL", "1");
  process::set_env_var(command.env, "OLLAMA_FLASH_ATTENTION", "1");
  process::set_env_var(command.env, "OLLAMA_KV_CACHE_TYPE", "q8_0");
  if (auto attached = process::attach_log_output(command, core.data_dir / "log" / "ollama.log"); !attached)
    return std::unexpected(attached.error());
  // Its own group lets signal_group here and in stop_children reach the processes the server
  // itself starts.
  command.new_process_group = true;
  return command;
}

// Starts the model server under the slot's lock. None when quitting; otherwise the pid or the error text.
std::optional<std::expected<pid_t, std::string>> start_model_server(state::ChildSlot& slot,
                                                                    state::CoreContext& core,
                                                                    const std::filesystem::path& exe) {
  // `quitting` is checked under the slot's lock. stop_children sets it and then reads each slot
  // under the same lock, so a server is either found there or never started.
  std::lock_guard lock(slot.mutex);
  if (core.quitting.load()) return std::nullopt;
  auto command = model_server_command(core, exe);
  if (!command) return std::unexpected(command.error());
  const auto pid = start_recorded_child(core, slot, *command, exe);
  if (!pid) return pid;
  log::write_log_line(core.data_dir, "ollama start pid=" + std::to_string(*pid) + " " + exe.string());
  return pid;
}

// The record goes first, without the slot's lock, keeping the rule that the registry lock is never
// taken before a slot's. The SIGTERM then goes to the group of the reaped server, reaching
// anything it left in that group.
void forget_model_server(state::ChildSlot& slot, state::CoreContext& core) {
  record_child(core, slot.name, std::nullopt);
  std::lock_guard lock(slot.mutex);
  if (const auto pid = std::exchange(slot.pid, std::nullopt)) process::signal_group(*pid, SIGTERM);
}

// True only when the pause ended for quitting; the loop then returns.
bool wait_or_quit(state::CoreContext& core, std::chrono::milliseconds duration, util::Clock& clock) {
  return wait_pause(core, duration, false, clock) == PauseEnd::quitting;
}

}  // namespace

// A non-blocking connect, then a poll for writability of up to `timeout`. Socket failure, refusal
// and time-out all give false.
bool loopback_port_open(std::uint16_t port, std::chrono::milliseconds timeout) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  util::UniqueFd socket_fd(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
  if (errno != EINPROGRESS) return false;
  pollfd waiting{fd, POLLOUT, 0};
  // poll gives 0 at the time-out and -1 on an error or interruption, and both count as closed.
  if (::poll(&waiting, 1, static_cast<int>(timeout.count())) != 1) return false;
  int error = 0;
  socklen_t length = sizeof error;
  // A writable socket may still be a failed connect; SO_ERROR tells a refusal from success.
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

// Any failure gives none: an unreadable file, invalid JSON, a non-object, a missing "exe" string,
// a path outside data_dir/ollama, or no regular file there.
std::optional<std::filesystem::path> model_server_executable(const std::filesystem::path& data_dir) {
  const auto text = util::read_whole_file(data_dir / "ollama" / "current.json");
  if (!text) return std::nullopt;
  const auto pointer = util::parse_strict(*text);
  if (!pointer || !pointer->is_object()) return std::nullopt;
  const auto exe_text = util::required_field(*pointer, "exe", util::json_string);
  if (!exe_text) return std::nullopt;
  const std::filesystem::path exe(*exe_text);
  const std::filesystem::path folder = data_dir / "ollama";
  // The check is component-wise. With data_dir "/d", "/d/ollama/v/bin" passes, but
  // "/d/ollamax/bin" fails because "ollamax" is not "ollama".
  if (!path_starts_with(exe, folder)) return std::nullopt;
  // A ".." after the folder would lead the start out of it again.
  const auto components = path_components(exe);
  // Example: "/d/ollama/../x" splits into "/", "d", "ollama", "..", "x". The folder has 3
  // components, so the search starts at "..", finds it, and the path is refused.
  if (std::ranges::find(components.begin() + static_cast<std::ptrdiff_t>(path_components(folder).size()),
                        components.end(), "..") != components.end())
    return std::nullopt;
  std::error_code error;
  // The error_code overload makes a missing or inaccessible file a plain false instead of an
  // exception.
  if (!std::filesystem::is_regular_file(exe, error)) return std::nullopt;
  return exe;
}

void keep_model_server(std::shared_ptr<state::CoreContext> core, std::shared_ptr<state::ChildSlot> slot,
                       util::Clock& clock) {
  auto backoff = util::CHILD_BACKOFF_FIRST;
  while (!core->quitting.load()) {
    // A port that already answers, from a server this loop did not start or one still running, is
    // left alone and probed again later.
    if (loopback_port_open(MODEL_SERVER_PORT, util::scaled(util::MODEL_PROBE_TIMEOUT))) {
      if (wait_or_quit(*core, util::MODEL_PROBE_BUSY_WAIT, clock)) return;
      continue;
    }
    // The pointer is read again each round, so a newly installed executable is used at the next
    // start.
    const auto exe = model_server_executable(core->data_dir);
    if (!exe) {
      if (wait_or_quit(*core, util::MODEL_POINTER_RETRY, clock)) return;
      continue;
    }
    // Taken before the start, so the run's length includes the start and a spawn failure counts as
    // a run of almost no length.
    const auto started_at = clock.now();
    const auto started = start_model_server(*slot, *core, *exe);
    if (!started) return;
    if (!*started) {
      log::write_log_line(core->data_dir, "ollama spawn error: " + started->error());
    } else {
      // Blocks this thread until the server ends, including when stop_children signals its group;
      // forget_model_server then empties the slot that stop_children waits on.
      const process::WaitOutcome outcome = process::wait_child(**started);
      forget_model_server(*slot, *core);
      log::write_log_line(core->data_dir, "ollama exit " + process::format_wait_outcome(outcome));
    }
    // The pause depends on the current back-off and on how long this run lasted, and the next
    // back-off is derived from the pause taken.
    const auto pause = pause_after_run(backoff, clock.now() - started_at);
    if (wait_or_quit(*core, pause, clock)) return;
    backoff = next_backoff(pause);
  }
}

}  // namespace shell::core
