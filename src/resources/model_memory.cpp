/*
 * Asks a model server listening on the loopback address which models it has loaded, and turns the
 * answer into a MiB figure. query_model_memory connects with a non-blocking socket
 * (connect_loopback) and writes one HTTP/1.0 request under a single deadline (send_all). It then
 * reads until the peer closes (read_to_close) and hands the raw bytes to model_memory_from_reply,
 * which skips the headers and sums the sizes with sum_model_sizes. Every step turns failure into
 * an empty optional, so a caller gets either a number or nothing. The connect timeout is separate
 * from the reply deadline, which starts only once the connection is up.
 */
#include "resources/model_memory.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>

#include "util/strict_json.h"
#include "util/timing.h"
#include "util/unique_fd.h"

namespace shell::resources {
namespace {

using Clock = std::chrono::steady_clock;

int poll_ms(std::chrono::milliseconds duration) {
  // A negative duration (a deadline already past) becomes 0, so poll returns at once; a negative
  // poll timeout would instead wait forever.
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(duration.count(), 0));
}

util::UniqueFd connect_loopback(std::uint16_t port, std::chrono::milliseconds timeout) {
  util::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // EINPROGRESS is the normal answer of a non-blocking connect; any other error means nothing
    // listens or the socket failed.
    if (errno != EINPROGRESS) return {};
    pollfd waiting{fd.get(), POLLOUT, 0};
    // Writability signals that the handshake finished, whether or not it succeeded; a time-out (0)
    // or a poll error (-1) gives up.
    if (::poll(&waiting, 1, poll_ms(timeout)) != 1) return {};
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR holds the outcome of the asynchronous connect: a refused connection shows up here,
    // not as a poll failure.
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return {};
  }
  return fd;
}

bool send_all(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    pollfd waiting{fd, POLLOUT, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Each send first waits for room, with the time left recomputed on every pass, so the whole
    // request shares one deadline.
    if (::poll(&waiting, 1, poll_ms(left)) != 1) return false;
    // MSG_NOSIGNAL stops a peer that closed early from raising SIGPIPE; the failure comes back as
    // -1 instead.
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (sent <= 0) return false;
    // Partial writes are normal on a non-blocking socket; only the unsent tail is kept for the
    // next pass.
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Everything the server sends until it closes, or none on a time-out, an error or too long an answer.
std::optional<std::string> read_to_close(int fd, const ModelRequestLimits& limits,
                                         Clock::time_point deadline) {
  std::string reply;
  char buffer[16384];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd waiting{fd, POLLIN, 0};
    // Each wait is capped both by the per-read limit and by what is left of the whole deadline,
    // e.g. a 500 ms read limit with 200 ms left waits 200 ms.
    const int ready = ::poll(&waiting, 1, poll_ms(std::min(limits.read, left)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready != 1) return std::nullopt;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (got < 0) return std::nullopt;
    // The request is HTTP/1.0, so the server closing the connection marks the end of the answer; 0
    // bytes returns what has been gathered.
    if (got == 0) return reply;
    // The size is checked before appending, so the buffer never grows past MODEL_PS_REPLY_LIMIT.
    if (reply.size() + static_cast<std::size_t>(got) > MODEL_PS_REPLY_LIMIT) return std::nullopt;
    reply.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

std::uint64_t sum_model_sizes(const nlohmann::json& models) {
  constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t total = 0;
  if (!models.is_array()) return 0;
  for (const auto& model : models) {
    if (!model.is_object()) continue;
    const auto size = model.find("size");
    if (size == model.end() || !size->is_number_integer()) continue;
    // Negative signed integers are skipped; unsigned ones are taken whole, so values above the
    // signed 64-bit maximum still count.
    if (!size->is_number_unsigned() && size->get<std::int64_t>() < 0) continue;
    const auto bytes = size->is_number_unsigned() ? size->get<std::uint64_t>()
                                                  : static_cast<std::uint64_t>(size->get<std::int64_t>());
    // Testing bytes > MAX - total keeps the test itself from overflowing; once saturated, every
    // later addition stays at MAX.
    total = bytes > MAX - total ? MAX : total + bytes;
  }
  return total;
}

std::optional<std::uint64_t> model_memory_from_reply(std::string_view reply) {
  // The first empty line ends the headers; the body starts 4 bytes later, past the CRLF CRLF.
  const auto blank = reply.find("\r\n\r\n");
  if (blank == std::string_view::npos) return std::nullopt;
  const auto body = util::parse_strict(reply.substr(blank + 4));
  if (!body || !body->is_object()) return std::nullopt;
  const auto models = body->find("models");
  if (models == body->end() || !models->is_array()) return std::nullopt;
  // Shifting right by 20 divides by 1,048,576, so 1,572,864 bytes give 1 MiB, rounded down.
  return sum_model_sizes(*models) >> 20;
}

ModelRequestLimits model_request_limits() {
  return {util::scaled_timeout(util::MODEL_PS_CONNECT_TIMEOUT),
          util::scaled_timeout(util::MODEL_PS_READ_TIMEOUT),
          util::scaled_timeout(util::MODEL_PS_REPLY_DEADLINE)};
}

std::optional<std::uint64_t> query_model_memory(std::uint16_t port, const ModelRequestLimits& limits) {
  const auto fd = connect_loopback(port, limits.connect);
  if (!fd) return std::nullopt;
  // The reply deadline is set after the connect, so connect time does not eat into it.
  const auto deadline = Clock::now() + limits.reply;
  // HTTP/1.0 makes the server close after answering, which read_to_close relies on to find the
  // end.
  if (!send_all(fd.get(), "GET /api/ps HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", deadline)) return std::nullopt;
  const auto reply = read_to_close(fd.get(), limits, deadline);
  if (!reply) return std::nullopt;
  return model_memory_from_reply(*reply);
}

}  // namespace shell::resources
