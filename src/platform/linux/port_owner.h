#pragma once
// Who owns the sockets that take TCP connections to 127.0.0.1 on a port, asked of the kernel through
// NETLINK_SOCK_DIAG (inet_diag: listeners by a dump of the listening table filtered by the port, a connection
// by an exact lookup of its two ends), or read from /proc/net/tcp and /proc/net/tcp6 where netlink cannot be
// used. Another local user may bind a loopback port the moment its owner lets go of it; the shell talks to
// the core's port only while the listener there belongs to its own user.

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "platform/listener_owner.h"

namespace shell::platform::linux {

// One end of a TCP connection; an IPv4 address is held as its IPv4-mapped IPv6 form (::ffff:a.b.c.d).
struct TcpEndpoint {
  in6_addr address{};
  std::uint16_t port = 0;
};

// One socket as inet_diag reports it.
struct TcpSocket {
  std::uint8_t state = 0;  // TCP_LISTEN, TCP_ESTABLISHED, ... (<netinet/tcp.h>)
  TcpEndpoint local;
  TcpEndpoint remote;
  uid_t uid = 0;
  std::uint32_t inode = 0;  // 0 while no process holds the socket (a connection not yet accepted)
  bool ipv6 = false;        // an AF_INET6 socket
  bool v6_only = false;     // IPV6_V6ONLY: takes no IPv4 connection (reported for listeners)
};

// Reads one datagram of the kernel's answer to an inet_diag dump, appending its sockets to `sockets`; true
// when the datagram ends the answer. Fails on an error message or a message cut short, so that an answer the
// reader does not understand never vouches for a port. Pure; any thread.
std::expected<bool, std::string> read_sock_diag_datagram(std::span<const std::byte> datagram,
                                                         std::vector<TcpSocket>& sockets);

// The kernel's IPv4 and IPv6 TCP sockets whose local port is `port`, in the states of `states` (a mask of
// 1 << state); read from the /proc tables when the kernel cannot be asked or its answer cannot be read.
// Fails, naming the cause of both, when neither works. Any thread; no lock.
std::expected<std::vector<TcpSocket>, std::string> tcp_sockets_on_port(std::uint16_t port,
                                                                       std::uint32_t states);

// The server end of the connection from `client` to `server` (the socket whose local end is `server` and
// remote end `client`), by an exact lookup of its two ends: whatever else the machine holds, the kernel walks
// no table. Empty when there is no such connection; read from the /proc tables when the kernel cannot be
// asked, failing as `tcp_sockets_on_port`. Any thread; no lock.
std::expected<std::vector<TcpSocket>, std::string> tcp_server_end(const TcpEndpoint& client,
                                                                  const TcpEndpoint& server);

// True when `socket` listens and would take a connection to 127.0.0.1 at its port: bound to 127.0.0.1 or
// 0.0.0.0, or an IPv6 socket bound to ::ffff:127.0.0.1, ::ffff:0.0.0.0 or to :: without IPV6_V6ONLY. Pure.
bool takes_loopback(const TcpSocket& socket);

// True when at least one of `sockets` takes loopback connections and every one that does belongs to `uid`.
// Pure; any thread.
bool loopback_listeners_owned_by(const std::vector<TcpSocket>& sockets, uid_t uid);

// Who holds the sockets of `sockets` that take loopback connections: nobody when none does, `uid` when every
// one that does belongs to `uid`, another user otherwise. Pure; any thread.
ListenerOwner loopback_listeners_owner(const std::vector<TcpSocket>& sockets, uid_t uid);

// True when the server end of the connection from `client` to `server` is among `sockets` and belongs to
// `uid`. Once a process holds that end, its owner counts; before it is accepted, the listener that holds
// it is one of those that take loopback connections, and every one of them must belong to `uid`. Pure.
bool connection_server_owned_by(const std::vector<TcpSocket>& sockets, const TcpEndpoint& client,
                                const TcpEndpoint& server, uid_t uid);

// True when at least one socket listens for 127.0.0.1:port and every such socket belongs to `uid`. False
// when none listens, one belongs to another user, or the kernel cannot be asked. Any thread.
bool loopback_listener_owned_by(std::uint16_t port, uid_t uid);

// Who listens for 127.0.0.1:port, seen from the effective user of this process; fails as
// `tcp_sockets_on_port` when neither the kernel nor the /proc tables can be read. Any thread.
ListenerCheck loopback_listener_owner(std::uint16_t port);

// True when the server end of the connected TCP socket `fd` (the socket whose local end is `fd`'s peer)
// belongs to the effective user of this process: it names the very connection used, so a listener that
// changes after the check cannot receive what is sent on it. False when the kernel cannot be asked or `fd`
// is not connected. Any thread.
bool connection_server_is_own(int fd);

}  // namespace shell::platform::linux
