/*
 * Serves newline-ended requests on a Unix socket, one reply line each. start clears the path and
 * listens; the constructor then starts an accept thread that gives each same-user connection a
 * detached thread of its own. All these threads share Shared: its in-flight count lets drain wait
 * for replies, and its socket set lets the destructor shut connections down.
 */
#include "platform/headless/control_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>

#include "platform/linux/unix_socket.h"
#include "util/os_error.h"

namespace shell::platform::headless {

// Held through shared_ptr by the accept thread and by every connection thread, so it stays alive
// after the server itself is destroyed.
struct ControlServer::Shared {
  Handler handler;
  std::mutex mutex;
  std::condition_variable idle;
  int in_flight = 0;          // guarded by mutex: requests read and not yet answered
  std::set<int> connections;  // guarded by mutex: open connection sockets, shut down at the end
  bool closed = false;        // guarded by mutex
};

namespace {

void serve_connection(std::shared_ptr<ControlServer::Shared> shared, linux::UniqueFd connection) {
  linux::LineReader reader(connection.get());
  while (auto line = reader.next_line()) {
    {
      std::lock_guard lock(shared->mutex);
      // Counted before the handler runs, so drain also waits for a reply that is still being
      // computed or written.
      ++shared->in_flight;
    }
    const std::string reply = shared->handler(*line) + "\n";
    const bool written = linux::write_all(connection.get(), reply);
    {
      std::lock_guard lock(shared->mutex);
      --shared->in_flight;
    }
    shared->idle.notify_all();
    if (!written) break;
  }
  std::lock_guard lock(shared->mutex);
  shared->connections.erase(connection.get());
}

void accept_loop(int listener, std::shared_ptr<ControlServer::Shared> shared) {
  for (;;) {
    auto connection = linux::accept_unix(listener);
    if (!connection) return;
    // A peer running as another user is dropped before it is registered or served.
    if (linux::peer_uid(connection->get()) != ::getuid()) continue;
    {
      std::lock_guard lock(shared->mutex);
      // Checked under the same lock the destructor takes, so a connection accepted after closing
      // is never served.
      if (shared->closed) return;
      shared->connections.insert(connection->get());
    }
    std::thread(serve_connection, shared, std::move(*connection)).detach();
  }
}

}  // namespace

std::expected<std::unique_ptr<ControlServer>, std::string> ControlServer::start(
    const std::filesystem::path& path, Handler handler) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(util::os_error_text(errno));
  auto listener = linux::listen_unix(path);
  if (!listener) return std::unexpected(listener.error());
  auto shared = std::make_shared<Shared>();
  shared->handler = std::move(handler);
  return std::unique_ptr<ControlServer>(new ControlServer(std::move(*listener), path, std::move(shared)));
}

ControlServer::ControlServer(linux::UniqueFd listener, std::filesystem::path path,
                             std::shared_ptr<Shared> shared)
    : listener_(std::move(listener)), path_(std::move(path)), shared_(std::move(shared)) {
  accept_thread_ = std::thread(accept_loop, listener_.get(), shared_);
}

ControlServer::~ControlServer() {
  {
    std::lock_guard lock(shared_->mutex);
    // Connection threads are detached, not joined; shutting their sockets down ends their reads.
    shared_->closed = true;
    for (int fd : shared_->connections) ::shutdown(fd, SHUT_RDWR);
  }
  ::shutdown(listener_.get(), SHUT_RDWR);
  if (accept_thread_.joinable()) accept_thread_.join();
  ::unlink(path_.c_str());
}

// Returns when no request is in flight or when the limit passes, whichever comes first.
void ControlServer::drain(std::chrono::milliseconds limit) {
  std::unique_lock lock(shared_->mutex);
  shared_->idle.wait_for(lock, limit, [this] { return shared_->in_flight == 0; });
}

}  // namespace shell::platform::headless
