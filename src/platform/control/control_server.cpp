/*
 * Serves the control socket: `start` replaces any stale file at the path, listens, and hands each
 * accepted connection to `serve_connection` on the connection server's threads, which answers each
 * request line through the shared handler and writes the reply. The shared state counts requests
 * in flight so `drain` can wait for their replies. The destructor stops the connection server
 * before it removes the socket file.
 */
#include "platform/control/control_server.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "platform/linux/unix_socket.h"
#include "util/os_error.h"

namespace shell::platform::control {

// Held by shared_ptr: each connection's closure keeps its own copy, so the handler and counter
// live as long as that closure.
struct ControlServer::Shared {
  Handler handler;
  std::mutex mutex;
  std::condition_variable idle;
  int in_flight = 0;  // guarded by mutex: requests read and not yet answered
};

namespace {

constexpr const char* TOO_LONG_REPLY = "{\"error\":\"request too long\",\"ok\":false}\n";

void serve_connection(ControlServer::Shared& shared, int fd) {
  linux::LineReader reader(fd);
  while (auto line = reader.next_line()) {
    {
      std::lock_guard lock(shared.mutex);
      // The count rises before the handler runs and falls only after the write, so `drain` waits
      // until the reply has been written to the socket.
      ++shared.in_flight;
    }
    const std::string reply = shared.handler(*line) + "\n";
    const bool written = linux::write_all(fd, reply);
    {
      std::lock_guard lock(shared.mutex);
      --shared.in_flight;
    }
    shared.idle.notify_all();
    // A failed write ends this connection; the count was lowered first, so `drain` is not held by
    // it.
    if (!written) return;
  }
  // An over-long line ends the reader's loop; the refusal is written once and the function
  // returns.
  if (reader.too_long()) linux::write_all(fd, TOO_LONG_REPLY);
}

}  // namespace

std::expected<std::unique_ptr<ControlServer>, std::string> ControlServer::start(
    const std::filesystem::path& path, Handler handler) {
  // ENOENT means there was nothing to replace; any other failure is reported before listening.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(util::os_error_text(errno));
  auto listener = linux::listen_unix(path);
  if (!listener) return std::unexpected(listener.error());
  auto shared = std::make_shared<Shared>();
  shared->handler = std::move(handler);
  auto server = linux::ConnectionServer::start(std::move(*listener), MAX_CONNECTIONS,
                                               [shared](int fd) { serve_connection(*shared, fd); });
  if (!server) {
    ::unlink(path.c_str());
    return std::unexpected(server.error());
  }
  std::unique_ptr<ControlServer> control(new ControlServer(path, std::move(shared)));
  control->server_ = std::move(*server);
  return control;
}

ControlServer::ControlServer(std::filesystem::path path, std::shared_ptr<Shared> shared)
    : path_(std::move(path)), shared_(std::move(shared)) {}

ControlServer::~ControlServer() {
  server_.reset();
  ::unlink(path_.c_str());
}

void ControlServer::drain(std::chrono::milliseconds limit) {
  std::unique_lock lock(shared_->mutex);
  shared_->idle.wait_for(lock, limit, [this] { return shared_->in_flight == 0; });
}

}  // namespace shell::platform::control
