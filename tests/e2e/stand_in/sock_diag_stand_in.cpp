// Preloaded (LD_PRELOAD) into the shell under test: a machine where the kernel's socket diagnostics cannot be
// used, and where /proc/net/tcp cannot be read either, as a seccomp filter, a confinement profile or a kernel
// without inet_diag leaves it. Set by the environment:
//   STAND_IN_SOCK_DIAG=EPROTONOSUPPORT|EACCES   socket(AF_NETLINK, …, NETLINK_SOCK_DIAG) fails with it;
//   STAND_IN_SOCK_DIAG=ENOENT                   the socket opens, but every request is answered -ENOENT;
//   STAND_IN_SOCK_DIAG_RECORD=<file>            every request is passed on and appended to the file, one line
//                                               each: "exact", or "dump <states as hex>";
//   STAND_IN_PROC_NET=EACCES                    opening /proc/net/tcp or /proc/net/tcp6 fails with EACCES.
// Everything else is passed on to the C library.

#undef _FORTIFY_SOURCE  // its inline open() would clash with the one defined here

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <stdarg.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int MAX_FD = 4096;
std::atomic<bool> diag_fd[MAX_FD];               // a NETLINK_SOCK_DIAG socket
std::atomic<std::uint32_t> refused_seq[MAX_FD];  // the request to answer -ENOENT, plus one (0: none)

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

const char* setting(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

bool tracked(int fd) { return fd >= 0 && fd < MAX_FD && diag_fd[fd].load(); }

bool proc_net_tcp(const char* path) {
  if (path == nullptr || std::strcmp(setting("STAND_IN_PROC_NET"), "EACCES") != 0) return false;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6", "/proc/self/net/tcp", "/proc/self/net/tcp6"})
    if (std::strcmp(path, table) == 0) return true;
  return false;
}

void record(const void* buffer, std::size_t size) {
  const char* file = setting("STAND_IN_SOCK_DIAG_RECORD");
  if (*file == '\0' || size < sizeof(nlmsghdr) + sizeof(inet_diag_req_v2)) return;
  nlmsghdr header;
  inet_diag_req_v2 request;
  std::memcpy(&header, buffer, sizeof header);
  std::memcpy(&request, static_cast<const char*>(buffer) + NLMSG_HDRLEN, sizeof request);
  char line[64];
  const int length = (header.nlmsg_flags & NLM_F_DUMP) != 0
                         ? std::snprintf(line, sizeof line, "dump %x\n", request.idiag_states)
                         : std::snprintf(line, sizeof line, "exact\n");
  const int out = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (out < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(out, line, static_cast<std::size_t>(length));
  ::close(out);
}

// The kernel's answer to a request it has no handler for.
ssize_t refusal(int fd, void* buffer, std::size_t size, sockaddr* from, socklen_t* from_size) {
  struct {
    nlmsghdr header;
    nlmsgerr error;
  } answer{};
  answer.header.nlmsg_len = sizeof answer;
  answer.header.nlmsg_type = NLMSG_ERROR;
  answer.header.nlmsg_seq = refused_seq[fd].exchange(0) - 1;
  answer.error.error = -ENOENT;
  std::memcpy(buffer, &answer, size < sizeof answer ? size : sizeof answer);
  if (from != nullptr && from_size != nullptr && *from_size >= sizeof(sockaddr_nl)) {
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    std::memcpy(from, &kernel, sizeof kernel);
    *from_size = sizeof kernel;
  }
  return sizeof answer;
}

int refuse_open() {
  errno = EACCES;
  return -1;
}

}  // namespace

extern "C" {

int socket(int domain, int type, int protocol) noexcept {
  if (domain == AF_NETLINK && protocol == NETLINK_SOCK_DIAG) {
    const char* mode = setting("STAND_IN_SOCK_DIAG");
    if (std::strcmp(mode, "EPROTONOSUPPORT") == 0 || std::strcmp(mode, "EACCES") == 0) {
      errno = mode[1] == 'P' ? EPROTONOSUPPORT : EACCES;
      return -1;
    }
  }
  const int fd = next<int (*)(int, int, int)>("socket")(domain, type, protocol);
  if (fd >= 0 && fd < MAX_FD) {
    diag_fd[fd] = domain == AF_NETLINK && protocol == NETLINK_SOCK_DIAG;
    refused_seq[fd] = 0;
  }
  return fd;
}

int close(int fd) {
  if (fd >= 0 && fd < MAX_FD) diag_fd[fd] = false;
  return next<int (*)(int)>("close")(fd);
}

ssize_t sendto(int fd, const void* buffer, std::size_t size, int flags, const sockaddr* to,
               socklen_t to_size) {
  if (tracked(fd) && std::strcmp(setting("STAND_IN_SOCK_DIAG"), "ENOENT") == 0 && size >= sizeof(nlmsghdr)) {
    nlmsghdr header;
    std::memcpy(&header, buffer, sizeof header);
    refused_seq[fd] = header.nlmsg_seq + 1;
    return static_cast<ssize_t>(size);
  }
  if (tracked(fd)) record(buffer, size);
  return next<ssize_t (*)(int, const void*, std::size_t, int, const sockaddr*, socklen_t)>("sendto")(
      fd, buffer, size, flags, to, to_size);
}

ssize_t recvfrom(int fd, void* buffer, std::size_t size, int flags, sockaddr* from, socklen_t* from_size) {
  if (tracked(fd) && refused_seq[fd].load() != 0) return refusal(fd, buffer, size, from, from_size);
  return next<ssize_t (*)(int, void*, std::size_t, int, sockaddr*, socklen_t*)>("recvfrom")(
      fd, buffer, size, flags, from, from_size);
}

#define STAND_IN_OPEN(name)                                                \
  int name(const char* path, int flags, ...) {                             \
    mode_t mode = 0;                                                       \
    if ((flags & (O_CREAT | O_TMPFILE)) != 0) {                            \
      va_list args;                                                        \
      va_start(args, flags);                                               \
      mode = va_arg(args, mode_t);                                         \
      va_end(args);                                                        \
    }                                                                      \
    if (proc_net_tcp(path)) return refuse_open();                          \
    return next<int (*)(const char*, int, ...)>(#name)(path, flags, mode); \
  }
STAND_IN_OPEN(open)
STAND_IN_OPEN(open64)

#define STAND_IN_OPENAT(name)                                                        \
  int name(int dir, const char* path, int flags, ...) {                              \
    mode_t mode = 0;                                                                 \
    if ((flags & (O_CREAT | O_TMPFILE)) != 0) {                                      \
      va_list args;                                                                  \
      va_start(args, flags);                                                         \
      mode = va_arg(args, mode_t);                                                   \
      va_end(args);                                                                  \
    }                                                                                \
    if (proc_net_tcp(path)) return refuse_open();                                    \
    return next<int (*)(int, const char*, int, ...)>(#name)(dir, path, flags, mode); \
  }
STAND_IN_OPENAT(openat)
STAND_IN_OPENAT(openat64)

}  // extern "C"
