#pragma once
// Serves the connections of a listening Unix socket, each on a thread of its own, a bounded number at a time.
// The accept loop outlives every passing failure: a full descriptor table, short memory, a thread that
// cannot be started. A connection that cannot be served is closed; nothing here ends the process.

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "util/clock.h"
#include "util/unique_fd.h"

namespace shell::platform::linux {

class ConnectionServer {
 public:
  // Serves one connection, on the connection's own thread, and returns when done with it; the server closes
  // it afterwards. Must return soon once the connection is shut down.
  using Serve = std::function<void(int fd)>;
  // Tells the server that the connection's whole request has arrived, so it is never dropped to make room.
  // Called on the connection's thread while it is served.
  using MarkRequestRead = std::function<void()>;
  using ServeMarked = std::function<void(int fd, const MarkRequestRead& request_read)>;
  struct State;

  // Accepts on `listener` from a thread of its own, at most `max_connections` open at a time: while that
  // many are served, new ones wait in the listener's backlog. Connections from other users and connections
  // no thread can be started for are closed at once. A failed accept pauses the loop for ACCEPT_RETRY_PAUSE
  // and tries again. Fails only when the accepting thread cannot be started. Pauses and waits run on `clock`,
  // which outlives the server's threads.
  static std::expected<std::unique_ptr<ConnectionServer>, std::string> start(
      util::UniqueFd listener, std::size_t max_connections, Serve serve,
      util::Clock& clock = util::real_clock());
  // As `start`, for a protocol whose clients speak first: a full server makes room for the next connection
  // by shutting down the oldest one whose request has not arrived whole (not marked read) within
  // CONNECTION_REQUEST_GRACE of its acceptance, whatever its client sent meanwhile, so that clients holding
  // connections open, silent or trickling bytes, never keep out one that hands its request over. Only while
  // every open connection has its request, or is within the grace, do new ones wait in the backlog.
  static std::expected<std::unique_ptr<ConnectionServer>, std::string> start_dropping_unfinished(
      util::UniqueFd listener, std::size_t max_connections, ServeMarked serve,
      util::Clock& clock = util::real_clock());
  // Stops accepting, shuts the open connections down and waits for their threads, at most
  // CONTROL_DRAIN_WAIT (a thread still busy then is left to end by itself; it keeps what it uses alive).
  ~ConnectionServer();
  ConnectionServer(const ConnectionServer&) = delete;
  ConnectionServer& operator=(const ConnectionServer&) = delete;

 private:
  static std::expected<std::unique_ptr<ConnectionServer>, std::string> launch(util::UniqueFd listener,
                                                                              std::shared_ptr<State> state);
  ConnectionServer(util::UniqueFd listener, std::shared_ptr<State> state);
  util::UniqueFd listener_;
  std::shared_ptr<State> state_;
  std::thread accept_thread_;
};

}  // namespace shell::platform::linux
