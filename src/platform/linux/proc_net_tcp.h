#pragma once
// The kernel's TCP socket tables as text (/proc/net/tcp and /proc/net/tcp6): where the socket diagnostics of
// netlink cannot be used (a seccomp filter, a confinement profile, a kernel without inet_diag), they still
// tell each socket's state, ends, owner and inode, though not whether an IPv6 socket is IPv6-only.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/port_owner.h"

namespace shell::platform::linux {

// The sockets of one table's text: `ipv6` for /proc/net/tcp6, whose addresses have 32 hexadecimal digits.
// The first line is the header. Fails on a line it cannot read, so that a table the reader does not
// understand never vouches for a port. Every socket read has `v6_only` false. Pure; any thread.
std::expected<std::vector<TcpSocket>, std::string> parse_proc_net_tcp(std::string_view text, bool ipv6);

// The tables cannot tell whether a listener on [::] takes IPv4 connections. The kernel lets no such
// dual-stack socket listen beside a listener bound to 127.0.0.1 or 0.0.0.0 at the same port (only a socket
// of the same user may share it, through SO_REUSEPORT), so every [::] listener beside one of those is marked
// IPv6-only; one without such a neighbour is taken to accept IPv4 too, which refuses a port where another
// user's listener might take the connection. Pure; any thread.
void settle_v6_only(std::vector<TcpSocket>& sockets);

// The sockets whose local port is `port`, in the states of `states` (a mask of 1 << state), read from
// /proc/net/tcp6 and then /proc/net/tcp, settled by `settle_v6_only`. A missing tcp6 table is a kernel
// without IPv6. Fails, naming the file and the cause, when a table cannot be read. Any thread; no lock.
std::expected<std::vector<TcpSocket>, std::string> proc_tcp_sockets_on_port(std::uint16_t port,
                                                                            std::uint32_t states);

}  // namespace shell::platform::linux
