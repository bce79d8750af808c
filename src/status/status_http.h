#pragma once
// The status request to the core over loopback: one HTTP/1.0 GET on a fresh socket, read to the end. Written
// by hand on purpose: a single request with "Connection: close" needs no HTTP client library.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "status/status.h"

namespace shell::status {

struct StatusHttpTimeouts {
  std::chrono::milliseconds connect;
  std::chrono::milliseconds io;  // read and write, each
};

// The most a status reply may be; a longer one is a failure (the core's replies are a few hundred bytes).
inline constexpr std::size_t STATUS_REPLY_MAX_BYTES = 1 << 20;

// A reply with code 200: the status its body holds, or none. Any other outcome: the error text E of the
// poller's log line ("serve: …"), among them a listener on the port that is not this user's socket (then
// nothing, and no token, is sent). Blocks; any thread.
std::expected<std::optional<state::Status>, std::string> fetch_status_http(std::uint16_t port,
                                                                           std::string_view token,
                                                                           StatusHttpTimeouts timeouts);

// The reading of a whole reply: a status or none for code 200, else "serve: <first line>".
std::expected<std::optional<state::Status>, std::string> read_status_http_reply(std::string_view reply);

}  // namespace shell::status
