#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/port_owner.h"
#include "platform/linux/proc_net_tcp.h"

namespace shell::platform::linux {
namespace {

// Tests against the kernel's own tables, with sockets of this process and of the user "nobody".

constexpr uid_t NOBODY = 65534;

// A forked child that listens as user "nobody" on [::]:port (0: a free port), with or without IPV6_V6ONLY,
// until it is destroyed. Needs root.
class NobodysIpv6Listener {
 public:
  NobodysIpv6Listener(std::uint16_t port, bool v6_only) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) listen_as_nobody(port, v6_only, ready[1]);
    ::close(ready[1]);
    if (::read(ready[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
    ::close(ready[0]);
  }
  ~NobodysIpv6Listener() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  NobodysIpv6Listener(const NobodysIpv6Listener&) = delete;
  NobodysIpv6Listener& operator=(const NobodysIpv6Listener&) = delete;

  std::uint16_t port() const { return port_; }  // 0: it does not listen

 private:
  [[noreturn]] static void listen_as_nobody(std::uint16_t port, bool v6_only, int ready) {
    if (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) ::_exit(2);
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    const int on = v6_only ? 1 : 0;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = in6addr_any;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      ::_exit(3);
    const std::uint16_t bound = ntohs(address.sin6_port);
    ::write(ready, &bound, sizeof bound);
    ::pause();
    ::_exit(0);
  }

  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

// A listener on 127.0.0.1 at a free port, of this process.
struct OwnListener {
  OwnListener() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 4) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port = ntohs(address.sin_port);
  }
  ~OwnListener() { ::close(fd); }
  OwnListener(const OwnListener&) = delete;
  OwnListener& operator=(const OwnListener&) = delete;

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::uint16_t port = 0;
};

// A connection to 127.0.0.1:port; -1 when it fails.
int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  ::close(fd);
  return -1;
}

// The kernel's own table: a socket this process listens on is its user's until it is closed, and so is the
// server end of a connection to it, before and after it is accepted.
TEST(PortOwner, FindsThisProcessesSocketsInTheKernelsTable) {
  std::uint16_t port = 0;
  {
    OwnListener own;
    port = own.port;
    ASSERT_NE(port, 0);
    EXPECT_EQ(loopback_listener_owner(port), ListenerOwner::this_user);
    EXPECT_FALSE(loopback_listener_owned_by(port, ::geteuid() + 1));
    const int client = connect_to(port);
    ASSERT_GE(client, 0);
    EXPECT_TRUE(connection_server_is_own(client)) << "not yet accepted";
    const int server = ::accept4(own.fd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(server, 0);
    EXPECT_TRUE(connection_server_is_own(client)) << "accepted";
    EXPECT_FALSE(connection_server_is_own(own.fd)) << "a listener has no server end";
    ::close(server);
    ::close(client);
  }
  EXPECT_NE(loopback_listener_owner(port), ListenerOwner::this_user);
}

// Only a socket that would take a connection to 127.0.0.1 counts: another user's IPv6-only socket on [::]
// does not, the same socket without IPV6_V6ONLY does; the server end of a connection to it is not the user's.
TEST(PortOwner, CountsOnlyTheListenersThatTakeAConnectionToLoopback) {
  if (::geteuid() != 0) GTEST_SKIP() << "listening as another user needs root";
  OwnListener own;
  ASSERT_NE(own.port, 0);
  const NobodysIpv6Listener v6_only(own.port, true);
  ASSERT_NE(v6_only.port(), 0);
  EXPECT_EQ(loopback_listener_owner(own.port), ListenerOwner::this_user);
  EXPECT_FALSE(loopback_listener_owned_by(own.port, NOBODY));

  const NobodysIpv6Listener dual_stack(0, false);
  ASSERT_NE(dual_stack.port(), 0);
  EXPECT_EQ(loopback_listener_owner(dual_stack.port()), ListenerOwner::another_user);
  EXPECT_TRUE(loopback_listener_owned_by(dual_stack.port(), NOBODY));
  const int client = connect_to(dual_stack.port());
  ASSERT_GE(client, 0);
  EXPECT_FALSE(connection_server_is_own(client));
  ::close(client);
}

// The local end of a socket (`peer`: its remote end), in the reader's form.
TcpEndpoint end_of(int fd, bool peer) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  if (peer ? ::getpeername(fd, raw, &length) : ::getsockname(fd, raw, &length)) return {};
  TcpEndpoint end{.address = {}, .port = ntohs(address.sin_port)};
  end.address.s6_addr[10] = end.address.s6_addr[11] = 0xff;
  std::memcpy(&end.address.s6_addr[12], &address.sin_addr, 4);
  return end;
}

std::uint32_t inode_of(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 ? static_cast<std::uint32_t>(status.st_ino) : 0;
}

// A connection is looked up by its two ends: its server end before and after accept(), the IPv4-mapped end of
// a dual-stack listener's connection, and nothing (not the listener) for a pair that is not connected.
TEST(PortOwner, LooksUpTheServerEndOfAConnectionByItsTwoEnds) {
  OwnListener own;
  ASSERT_NE(own.port, 0);
  const int client = connect_to(own.port);
  ASSERT_GE(client, 0);
  const TcpEndpoint client_end = end_of(client, false), server_end = end_of(client, true);
  const auto before = tcp_server_end(client_end, server_end);
  ASSERT_TRUE(before) << before.error();
  ASSERT_EQ(before->size(), 1u) << "not yet accepted";
  EXPECT_EQ(before->front().state, TCP_ESTABLISHED);
  EXPECT_EQ(before->front().inode, 0u);
  const int server = ::accept4(own.fd, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(server, 0);
  const auto after = tcp_server_end(client_end, server_end);
  ASSERT_TRUE(after && after->size() == 1);
  EXPECT_EQ(after->front().inode, inode_of(server));
  EXPECT_EQ(after->front().uid, ::geteuid());
  EXPECT_EQ(after->front().local.port, own.port);
  EXPECT_EQ(after->front().remote.port, client_end.port);
  const auto unconnected = tcp_server_end({server_end.address, own.port}, server_end);
  ASSERT_TRUE(unconnected);
  EXPECT_TRUE(unconnected->empty()) << "the listener the pair would reach is not its server end";
  ::close(server);
  ::close(client);

  const int dual_stack = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int off = 0;
  ::setsockopt(dual_stack, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  sockaddr_in6 any{};
  any.sin6_family = AF_INET6;
  any.sin6_addr = in6addr_any;
  socklen_t length = sizeof any;
  ASSERT_EQ(::bind(dual_stack, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  ASSERT_EQ(::listen(dual_stack, 4), 0);
  ASSERT_EQ(::getsockname(dual_stack, reinterpret_cast<sockaddr*>(&any), &length), 0);
  const int mapped_client = connect_to(ntohs(any.sin6_port));
  ASSERT_GE(mapped_client, 0);
  const int mapped_server = ::accept4(dual_stack, nullptr, nullptr, SOCK_CLOEXEC);
  const auto mapped = tcp_server_end(end_of(mapped_client, false), end_of(mapped_client, true));
  ASSERT_TRUE(mapped && mapped->size() == 1);
  EXPECT_TRUE(mapped->front().ipv6);
  EXPECT_EQ(mapped->front().inode, inode_of(mapped_server));
  EXPECT_TRUE(connection_server_is_own(mapped_client));
  ::close(mapped_server);
  ::close(mapped_client);
  ::close(dual_stack);
}

// Where netlink cannot be used, /proc/net/tcp and tcp6 tell the same owners: the user's listener and the
// server end of a connection to it; another user's IPv6-only listener beside it does not count, another
// user's listener on [::] alone does.
TEST(PortOwner, ReadsTheSameOwnersFromTheProcTables) {
  OwnListener own;
  ASSERT_NE(own.port, 0);
  const auto listeners = proc_tcp_sockets_on_port(own.port, 1U << TCP_LISTEN);
  ASSERT_TRUE(listeners) << listeners.error();
  ASSERT_EQ(listeners->size(), 1u);
  EXPECT_EQ(listeners->front().inode, inode_of(own.fd));
  EXPECT_TRUE(loopback_listeners_owned_by(*listeners, ::geteuid()));
  const int client = connect_to(own.port);
  ASSERT_GE(client, 0);
  const auto all = proc_tcp_sockets_on_port(own.port, ~0U);
  ASSERT_TRUE(all);
  EXPECT_TRUE(connection_server_owned_by(*all, end_of(client, false), end_of(client, true), ::geteuid()));
  EXPECT_FALSE(
      connection_server_owned_by(*all, end_of(client, false), end_of(client, true), ::geteuid() + 1));
  ::close(client);

  if (::geteuid() != 0) GTEST_SKIP() << "listening as another user needs root";
  const NobodysIpv6Listener v6_only(own.port, true);
  ASSERT_NE(v6_only.port(), 0);
  const auto beside = proc_tcp_sockets_on_port(own.port, 1U << TCP_LISTEN);
  ASSERT_TRUE(beside && beside->size() == 2);
  EXPECT_TRUE(loopback_listeners_owned_by(*beside, ::geteuid()));
  const NobodysIpv6Listener dual_stack(0, false);
  ASSERT_NE(dual_stack.port(), 0);
  const auto alone = proc_tcp_sockets_on_port(dual_stack.port(), 1U << TCP_LISTEN);
  ASSERT_TRUE(alone);
  EXPECT_FALSE(loopback_listeners_owned_by(*alone, ::geteuid()));
  EXPECT_TRUE(loopback_listeners_owned_by(*alone, NOBODY));
}

}  // namespace
}  // namespace shell::platform::linux
