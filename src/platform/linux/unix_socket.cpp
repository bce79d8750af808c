/*
 * Provides AF_UNIX stream sockets for the single-instance hand-over: building the address,
 * listening through a private socket file, connecting with or without a time-out, reading peer
 * credentials, sending whole buffers and reading bounded lines. Errors come back as system text,
 * except from try_connect_unix, which returns the raw errno so a caller can choose what to retry.
 * Every socket and accepted connection is created close-on-exec.
 */
#include "platform/linux/unix_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/os_error.h"

namespace shell::platform::linux {
namespace {

std::expected<sockaddr_un, std::string> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // sun_path must hold the path plus its terminating NUL, so a path exactly as long as sun_path is
  // rejected. An empty path is rejected too.
  if (text.empty() || text.size() >= sizeof address.sun_path)
    return std::unexpected("socket path too long: " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

std::expected<util::UniqueFd, std::string> new_socket() {
  util::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected(util::os_error_text(errno));
  return fd;
}

}  // namespace

std::expected<util::UniqueFd, std::string> listen_unix(const std::filesystem::path& path) {
  auto address = socket_address(path);
  if (!address) return std::unexpected(address.error());
  auto fd = new_socket();
  if (!fd) return fd;
  // Linux gives the socket file the mode of the socket's inode (less the umask): set it before bind so the
  // file is never reachable by others, and again on the file for file systems that ignore it.
  if (::fchmod(fd->get(), 0600) != 0) return std::unexpected(util::os_error_text(errno));
  if (::bind(fd->get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
    return std::unexpected(util::os_error_text(errno));
  // When chmod or listen fails after bind, the socket file just made is removed so no dead entry
  // stays at the path. errno is captured first, before unlink can change it.
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd->get(), SOMAXCONN) != 0) {
    const std::string error = util::os_error_text(errno);
    ::unlink(path.c_str());
    return std::unexpected(error);
  }
  return fd;
}

std::expected<util::UniqueFd, std::string> connect_unix(const std::filesystem::path& path) {
  auto address = socket_address(path);
  if (!address) return std::unexpected(address.error());
  auto fd = new_socket();
  if (!fd) return fd;
  int result;
  do {
    result = ::connect(fd->get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return std::unexpected(util::os_error_text(errno));
  return fd;
}

std::expected<util::UniqueFd, int> try_connect_unix(const std::filesystem::path& path,
                                                    std::chrono::milliseconds limit) {
  auto address = socket_address(path);
  // A path that does not fit maps to ENAMETOOLONG, which a caller retrying only ENOENT or
  // ECONNREFUSED treats as final.
  if (!address) return std::unexpected(ENAMETOOLONG);
  util::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected(errno);
  // A blocking connect to a Unix socket whose backlog is full waits for the send time-out.
  set_socket_timeouts(fd.get(), limit);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
    return std::unexpected(errno);
  return fd;
}

std::expected<util::UniqueFd, std::string> connect_unix(const std::filesystem::path& path,
                                                        std::chrono::milliseconds limit) {
  // The address is checked first so that a too-long path is reported with the path itself, not
  // just the bare errno text.
  if (!socket_address(path)) return std::unexpected("socket path too long: " + path.string());
  auto fd = try_connect_unix(path, limit);
  if (!fd) return std::unexpected(util::os_error_text(fd.error()));
  return std::move(*fd);
}

void set_socket_timeouts(int fd, std::chrono::milliseconds limit) {
  timeval tv{};
  // Splits milliseconds into seconds and microseconds: 2500 ms gives 2 s and 500000 µs.
  tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1000;  // zero would mean no limit at all
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

std::expected<util::UniqueFd, std::string> accept_unix(int listener) {
  for (;;) {
    // EINTR and ECONNABORTED, a client gone before it was taken, are retried; any other failure is
    // returned.
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return util::UniqueFd(fd);
    if (errno == EINTR || errno == ECONNABORTED) continue;
    return std::unexpected(util::os_error_text(errno));
  }
}

std::optional<uid_t> peer_uid(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  // On failure it returns nullopt, which compares unequal to every uid, so a caller's uid check
  // rejects it.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return credentials.uid;
}

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // MSG_NOSIGNAL makes a closed peer fail with EPIPE instead of raising SIGPIPE. A time-out, or
    // zero bytes sent, also returns false.
    const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Keeps bytes across calls: whatever follows one line stays in buffer_ for the next call. A line
// longer than max_line_, or more than max_line_ bytes without a line feed, sets too_long_ and
// fails. A close, an error or a time-out fails without setting it, and a partial last line is not
// returned.
std::optional<std::string> LineReader::next_line() {
  for (;;) {
    // Searches on from where the last search stopped: a long line is scanned once, not once per read.
    const auto end = buffer_.find('\n', searched_);
    // end <= max_line_ allows a line of exactly max_line_ bytes; with a maximum of 4, "abcd\n" is
    // accepted.
    if (end != std::string::npos && end <= max_line_) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      searched_ = 0;
      return line;
    }
    searched_ = buffer_.size();
    if (end != std::string::npos || buffer_.size() > max_line_) {
      too_long_ = true;
      return std::nullopt;
    }
    char chunk[65536];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace shell::platform::linux
