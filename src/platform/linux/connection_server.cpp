#include "platform/linux/connection_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/linux/unix_socket.h"
#include "util/clock.h"
#include "util/timing.h"

namespace shell::platform::linux {

struct ConnectionServer::State {
  struct Open {
    std::uint64_t order = 0;  // of acceptance: the smallest is the oldest
    util::Clock::time_point accepted_at{};
    bool request_read = false;  // its whole request has arrived
    bool dropped = false;       // shut down to make room, its thread not ended yet
  };

  ServeMarked serve;
  util::Clock* clock = nullptr;  // what the pauses and the request grace are measured on
  std::size_t max_connections = 0;
  bool drop_unfinished = false;  // make room by dropping the oldest connection without its request
  std::mutex mutex;
  std::condition_variable changed;  // a connection ended, or the server closed
  std::map<int, Open> open;         // guarded by mutex: connections being served, by descriptor
  std::uint64_t accepted = 0;       // guarded by mutex
  bool closed = false;              // guarded by mutex
};

namespace {

using State = ConnectionServer::State;

void mark_request_read(State& state, int fd) {
  std::lock_guard lock(state.mutex);
  // Still open: the descriptor leaves the map only after serving has returned.
  if (const auto found = state.open.find(fd); found != state.open.end()) found->second.request_read = true;
}

void serve_connection(const std::shared_ptr<State>& state, int fd) {
  state->serve(fd, [&state, fd] { mark_request_read(*state, fd); });
  {
    // Out of the map before the number is closed, so the destructor never shuts down a reused number.
    std::lock_guard lock(state->mutex);
    state->open.erase(fd);
  }
  ::close(fd);
  state->changed.notify_all();
}

// Takes the connection into the map and starts its thread; false (the connection closed) when the server
// has closed or no thread can be started.
bool hand_to_thread(const std::shared_ptr<State>& state, util::UniqueFd connection) {
  std::lock_guard lock(state->mutex);
  if (state->closed) return false;
  const int fd = connection.release();
  state->open[fd] = {.order = state->accepted++, .accepted_at = state->clock->now()};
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
  const auto until = state.clock->now() + util::scaled(util::ACCEPT_RETRY_PAUSE);
  while (!state.closed && state.clock->now() < until) state.clock->wait_until(state.changed, lock, until);
  return !state.closed;
}

// Shuts down the oldest connection that has been open for the grace without its whole request, unless one
// dropped earlier is still ending. Its thread then sees the end of the connection and ends, which makes the
// room. What such a client sent counts for nothing: a byte now and then would otherwise hold the place for
// good. Gives when to look again where such a connection is still within its grace. Called with the mutex
// held.
std::optional<util::Clock::time_point> drop_oldest_unfinished(State& state) {
  const auto now = state.clock->now();
  const auto grace = util::scaled(util::CONNECTION_REQUEST_GRACE);
  std::optional<std::pair<std::uint64_t, int>> oldest;  // order of acceptance and descriptor
  std::optional<util::Clock::time_point> again;
  for (const auto& [fd, open] : state.open) {
    if (open.dropped) return std::nullopt;
    if (open.request_read) continue;
    if (now - open.accepted_at < grace) {
      again = std::min(again.value_or(util::Clock::time_point::max()), open.accepted_at + grace);
      continue;
    }
    if (!oldest || open.order < oldest->first) oldest = {open.order, fd};
  }
  if (!oldest) return again;
  state.open[oldest->second].dropped = true;
  ::shutdown(oldest->second, SHUT_RDWR);
  return std::nullopt;
}

// Waits until a connection may be taken; false when the server has closed meanwhile.
bool wait_for_room(State& state) {
  std::unique_lock lock(state.mutex);
  for (;;) {
    if (state.closed) return false;
    if (state.open.size() < state.max_connections) return true;
    const auto again = state.drop_unfinished ? drop_oldest_unfinished(state) : std::nullopt;
    if (again)
      state.clock->wait_until(state.changed, lock, *again);
    else
      state.changed.wait(lock);
  }
}

void accept_loop(int listener, const std::shared_ptr<State>& state) {
  for (;;) {
    // A full server leaves new connections waiting in the listener's backlog until one ends (or, dropping
    // unfinished ones, until the oldest of those has been shut down and has ended).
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
    util::UniqueFd listener, std::size_t max_connections, Serve serve, util::Clock& clock) {
  auto state = std::make_shared<State>();
  state->clock = &clock;
  state->serve = [serve = std::move(serve)](int fd, const MarkRequestRead&) { serve(fd); };
  state->max_connections = max_connections;
  return launch(std::move(listener), std::move(state));
}

std::expected<std::unique_ptr<ConnectionServer>, std::string> ConnectionServer::start_dropping_unfinished(
    util::UniqueFd listener, std::size_t max_connections, ServeMarked serve, util::Clock& clock) {
  auto state = std::make_shared<State>();
  state->clock = &clock;
  state->serve = std::move(serve);
  state->max_connections = max_connections;
  state->drop_unfinished = true;
  return launch(std::move(listener), std::move(state));
}

std::expected<std::unique_ptr<ConnectionServer>, std::string> ConnectionServer::launch(
    util::UniqueFd listener, std::shared_ptr<State> state) {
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
    for (const auto& [fd, open] : state_->open) ::shutdown(fd, SHUT_RDWR);
  }
  state_->changed.notify_all();
  // shutdown wakes a thread blocked in accept.
  ::shutdown(listener_.get(), SHUT_RDWR);
  if (accept_thread_.joinable()) accept_thread_.join();
  std::unique_lock lock(state_->mutex);
  auto& clock = *state_->clock;
  const auto until = clock.now() + util::scaled(util::CONTROL_DRAIN_WAIT);
  while (!state_->open.empty() && clock.now() < until) clock.wait_until(state_->changed, lock, until);
}

}  // namespace shell::platform::linux
