/*
 * Fetches the core's status over loopback: it connects within a bounded time and checks that the
 * listener belongs to this user before the token is sent. It then sends the request, reads until
 * the peer closes, and hands the reply to read_status_http_reply. Every failure is a text starting
 * with "serve: ".
 */
#include "status/status_http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/port_owner.h"
#include "util/os_error.h"
#include "util/text.h"
#include "util/unique_fd.h"

namespace shell::status {
namespace {

std::string os_failure(int errnum) { return "serve: " + util::os_error_text(errnum); }

// Example: 2500 ms gives 2 s and 500000 µs. Zero becomes 1 ms, because a zero socket timeout means
// no timeout at all.
timeval to_timeval(std::chrono::milliseconds duration) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(duration.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((duration.count() % 1000) * 1000);
  if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1000;
  return tv;
}

// Connecting without blocking lets poll bound the wait. The original flags are restored
// afterwards, so send and recv block under the socket timeouts.
std::expected<void, std::string> connect_within(int fd, std::uint16_t port,
                                                std::chrono::milliseconds within) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return std::unexpected(os_failure(errno));
    pollfd p{fd, POLLOUT, 0};
    // poll gets at least 1 ms, because 0 would return at once.
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(within.count(), 1)));
    if (ready == 0) return std::unexpected(os_failure(ETIMEDOUT));
    if (ready < 0) return std::unexpected(os_failure(errno));
    // POLLOUT only says that the attempt finished; SO_ERROR says whether it succeeded.
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) return std::unexpected(os_failure(error));
  }
  ::fcntl(fd, F_SETFL, flags);
  return {};
}

}  // namespace

std::expected<std::optional<state::Status>, std::string> read_status_http_reply(std::string_view reply) {
  const auto head_end = reply.find("\r\n\r\n");
  if (head_end != std::string_view::npos) {
    const std::string_view head = reply.substr(0, head_end);
    std::string_view first = head.substr(0, head.find('\n'));
    if (first.ends_with('\r')) first.remove_suffix(1);
    // The second word of the status line, words split at white space.
    std::size_t at = first.find_first_not_of(" \t");
    // Example: "HTTP/1.0 200 OK" gives "200". When a word is missing, npos passes through each
    // find and skips the code test.
    at = first.find_first_of(" \t", at);
    at = first.find_first_not_of(" \t", at);
    if (at != std::string_view::npos) {
      const std::string_view code = first.substr(at, first.find_first_of(" \t", at) - at);
      if (code == "200") return parse_status_reply(reply.substr(head_end + 4));
    }
  }
  // Replies without a head end or with another code land here; only an empty reply yields no
  // lines.
  const auto lines = reply_lines_last_first(reply);
  if (lines.empty()) return std::unexpected(std::string("serve: пустой ответ"));
  // The first line as the reply has it (reply_lines trims; the log line wants it as is, without the break).
  std::string_view first = reply.substr(0, reply.find('\n'));
  // The size test strips a carriage return only when a line feed follows it. Example: "bad\r\n"
  // gives "serve: bad".
  if (first.ends_with('\r') && first.size() < reply.size()) first.remove_suffix(1);
  return std::unexpected("serve: " + std::string(first));
}

std::expected<std::optional<state::Status>, std::string> fetch_status_http(std::uint16_t port,
                                                                           std::string_view token,
                                                                           StatusHttpTimeouts timeouts) {
  util::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return std::unexpected(os_failure(errno));
  if (auto connected = connect_within(fd.get(), port, timeouts.connect); !connected)
    return std::unexpected(connected.error());
  // The token goes only to a listener of this user: another user may hold the port while the core is down.
  if (!platform::linux::connection_server_is_own(fd.get()))
    return std::unexpected(std::string("serve: порт слушает процесс другого пользователя"));
  // The limit applies to each send and recv call, not to the whole exchange.
  const timeval io = to_timeval(timeouts.io);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &io, sizeof io);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &io, sizeof io);

  // Connection: close lets the body end at the peer's close, so no length parsing is needed.
  const std::string request = "GET /app/shell/status HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nX-Brevanto-Shell: " + std::string(token) + "\r\nConnection: close\r\n\r\n";
  std::size_t sent = 0;
  while (sent < request.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE.
    const ssize_t n = ::send(fd.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_failure(errno == EAGAIN ? ETIMEDOUT : errno));
    }
    sent += static_cast<std::size_t>(n);
  }
  std::string reply;
  char buffer[16384];
  while (true) {
    const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_failure(errno == EAGAIN ? ETIMEDOUT : errno));
    }
    reply.append(buffer, static_cast<std::size_t>(n));
    // The check follows each chunk, so the buffer can pass the limit by less than one chunk before
    // failing.
    if (reply.size() > STATUS_REPLY_MAX_BYTES)
      return std::unexpected(std::string("serve: ответ слишком длинный"));
  }
  // The whole reply must be valid UTF-8 before any of it is parsed or quoted in an error.
  if (!util::is_valid_utf8(reply)) return std::unexpected(std::string("serve: ответ не в UTF-8"));
  return read_status_http_reply(reply);
}

}  // namespace shell::status
