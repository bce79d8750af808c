#include "platform/linux/connection_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>

#include "platform/linux/unix_socket.h"
#include "util/timing.h"

namespace shell::platform::linux {

struct ConnectionServer::State {
  Serve serve;
  std::size_t max_connections = 0;
  std::mutex mutex;
  std::condition_variable changed;  // a connection ended, or the server closed
  std::set<int> open;               // guarded by mutex: connections being served
  bool closed = false;              // guarded by mutex
};

namespace {

using State = ConnectionServer::State;

void serve_connection(const std::shared_ptr<State>& state, int fd) {
  state->serve(fd);
  {
    // Out of the set before the number is closed, so the destructor never shuts down a reused number.
    std::lock_guard lock(state->mutex);
    state->open.erase(fd);
  }
  ::close(fd);
  state->changed.notify_all();
}

// Takes the connection into the set and starts its thread; false (the connection closed) when the server
// has closed or no thread can be started.
bool hand_to_thread(const std::shared_ptr<State>& state, util::UniqueFd connection) {
  std::lock_guard lock(state->mutex);
  if (state->closed) return false;
  const int fd = connection.release();
  state->open.insert(fd);
  try {
    std::thread([state, fd] { serve_connection(state, fd); }).detach();
    return true;
  } catch (const std::system_error&) {
    state->open.erase(fd);
    ::close(fd);
    return false;
  }
}

// Pauses after a failed accept; false when the server has closed meanwhile.
bool pause_after_failure(State& state) {
  std::unique_lock lock(state.mutex);
  state.changed.wait_for(lock, util::scaled(util::ACCEPT_RETRY_PAUSE), [&] { return state.closed; });
  return !state.closed;
}

// Waits until a connection may be taken; false when the server has closed meanwhile.
bool wait_for_room(State& state) {
  std::unique_lock lock(state.mutex);
  state.changed.wait(lock, [&] { return state.closed || state.open.size() < state.max_connections; });
  return !state.closed;
}

void accept_loop(int listener, const std::shared_ptr<State>& state) {
  for (;;) {
    // A full server leaves new connections waiting in the listener's backlog until one ends.
    if (!wait_for_room(*state)) return;
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // EMFILE, ENFILE, ENOBUFS, ENOMEM pass once connections end; a shut-down listener fails too, and then
      // the server has closed.
      if (!pause_after_failure(*state)) return;
      continue;
    }
    util::UniqueFd connection(fd);
    if (peer_uid(fd) != ::getuid()) continue;
    hand_to_thread(state, std::move(connection));
    std::lock_guard lock(state->mutex);
    if (state->closed) return;
  }
}

}  // namespace

std::expected<std::unique_ptr<ConnectionServer>, std::string> ConnectionServer::start(
    util::UniqueFd listener, std::size_t max_connections, Serve serve) {
  auto state = std::make_shared<State>();
  state->serve = std::move(serve);
  state->max_connections = max_connections;
  try {
    return std::unique_ptr<ConnectionServer>(new ConnectionServer(std::move(listener), std::move(state)));
  } catch (const std::system_error& error) {
    return std::unexpected(std::string("cannot start the accepting thread: ") + error.what());
  }
}

ConnectionServer::ConnectionServer(util::UniqueFd listener, std::shared_ptr<State> state)
    : listener_(std::move(listener)), state_(std::move(state)) {
  accept_thread_ =
      std::thread([listener = listener_.get(), state = state_] { accept_loop(listener, state); });
}

ConnectionServer::~ConnectionServer() {
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    for (const int fd : state_->open) ::shutdown(fd, SHUT_RDWR);
  }
  state_->changed.notify_all();
  // shutdown wakes a thread blocked in accept.
  ::shutdown(listener_.get(), SHUT_RDWR);
  if (accept_thread_.joinable()) accept_thread_.join();
  std::unique_lock lock(state_->mutex);
  state_->changed.wait_for(lock, util::scaled(util::CONTROL_DRAIN_WAIT),
                           [this] { return state_->open.empty(); });
}

}  // namespace shell::platform::linux
