#pragma once
// Who owns the socket that takes TCP connections to 127.0.0.1 on a port, read from the kernel's socket tables
// (<proc>/net/tcp and <proc>/net/tcp6). Another local user may bind a loopback port the moment its owner lets
// go of it; the shell talks to the core's port only while the listener there belongs to its own user.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace shell::platform::linux {

struct TcpListener {
  uid_t uid = 0;
  std::uint64_t inode = 0;
};

// The LISTEN rows of one socket table (the text of net/tcp or net/tcp6) whose local address takes connections
// to 127.0.0.1:port: 127.0.0.1 and 0.0.0.0, and in tcp6 "::", "::ffff:127.0.0.1" and "::ffff:0.0.0.0". Rows
// of other states and ports are passed over. Fails when the header or any row cannot be read, so that a table
// the reader does not understand never vouches for a port. Pure; any thread.
std::expected<std::vector<TcpListener>, std::string> parse_loopback_listeners(std::string_view table,
                                                                              std::uint16_t port);

// True when at least one socket listens for 127.0.0.1:port and every such socket belongs to `uid`. False
// when none listens, one belongs to another user, or <proc_root>/net/tcp cannot be read or parsed (a
// missing net/tcp6, as without IPv6, counts as no rows). Reads two small files; any thread.
bool loopback_listener_owned_by(std::uint16_t port, uid_t uid,
                                const std::filesystem::path& proc_root = "/proc");

// loopback_listener_owned_by with the effective user of this process and /proc.
bool loopback_listener_is_own(std::uint16_t port);

}  // namespace shell::platform::linux
