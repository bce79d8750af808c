#pragma once
// A network namespace of the test's own, for tests that need a fixed port (the model server's 11434) that
// another program on the machine may hold. Only loopback exists in it, so nothing outside can take the port
// and nothing the test starts can reach beyond the machine.

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace shell::testing {

namespace detail {

inline bool write_proc_file(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// Without root: a user namespace owning the network namespace, with the caller's ids mapped to themselves
// so that files it creates keep their owner. The kernel allows this only to a single-threaded process.
inline std::optional<std::string> unshare_as_user() {
  const auto uid = ::getuid();
  const auto gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return std::string(std::strerror(errno));
  if (!write_proc_file("/proc/self/setgroups", "deny") ||
      !write_proc_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
      !write_proc_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
    return "mapping the user ids failed: " + std::string(std::strerror(errno));
  return std::nullopt;
}

inline std::optional<std::string> bring_loopback_up() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::string(std::strerror(errno));
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP | IFF_RUNNING;
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  const int error = errno;
  ::close(fd);
  if (!up) return "bringing loopback up failed: " + std::string(std::strerror(error));
  return std::nullopt;
}

}  // namespace detail

// Moves the calling thread into a new network namespace with loopback up; the threads and processes it starts
// afterwards share it. Call it first thing in a test (ctest runs every test in a process of its own). Returns
// none on success, otherwise why no namespace could be had, for the test's skip message: root may always
// create one; another user only where unprivileged user namespaces are allowed and no thread runs yet.
inline std::optional<std::string> enter_private_network() {
  if (::unshare(CLONE_NEWNET) != 0) {
    const int error = errno;
    if (error != EPERM) return "no network namespace of its own: " + std::string(std::strerror(error));
    if (const auto why = detail::unshare_as_user())
      return "no network namespace of its own (not root, and no user namespace: " + *why + ")";
  }
  if (const auto why = detail::bring_loopback_up()) return "in a network namespace of its own, " + *why;
  return std::nullopt;
}

}  // namespace shell::testing

// Skips the current test, with the reason, when it cannot have a network namespace of its own.
#define REQUIRE_PRIVATE_NETWORK()                                              \
  do {                                                                         \
    if (const auto no_network = ::shell::testing::enter_private_network())     \
      GTEST_SKIP() << "needs a network namespace of its own: " << *no_network; \
  } while (false)
