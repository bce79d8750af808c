// The test's end of the shell's control socket: one JSON line a request, one a reply.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "harness.h"

namespace shell::e2e {
namespace {

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const auto n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void Shell::disconnect() {
  if (control_fd_ >= 0) ::close(control_fd_);
  control_fd_ = -1;
  control_read_.clear();
}

std::string Shell::request_raw(const std::string& line) {
  if (control_fd_ < 0) {
    const bool connected = eventually([&] {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, control_path_.c_str(), sizeof address.sun_path - 1);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        control_fd_ = fd;
        return true;
      }
      ::close(fd);
      return false;
    });
    if (!connected) throw std::runtime_error("control socket never came up: " + stderr_text());
  }
  if (!write_all(control_fd_, line + "\n")) throw std::runtime_error("control socket write failed");
  // Read in chunks, not byte by byte: a reply of some kilobytes would otherwise cost a system call a byte.
  for (;;) {
    if (const auto end = control_read_.find('\n'); end != std::string::npos) {
      std::string reply = control_read_.substr(0, end);
      control_read_.erase(0, end + 1);
      return reply;
    }
    char chunk[16384];
    const ssize_t n = ::read(control_fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::exchange(control_read_, {});
    control_read_.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace shell::e2e
