#pragma once
// Unix stream sockets carrying one text line per message: listening, connecting, reading and writing lines.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "util/unique_fd.h"

namespace shell::platform::linux {

// A listening socket bound at `path` with the mode 0600 (owner only) from the moment it exists, with the
// system's largest backlog (connections a busy server has not taken yet wait there, costing it nothing). A
// stale socket file at `path` must be removed by the caller first. Close-on-exec.
std::expected<util::UniqueFd, std::string> listen_unix(const std::filesystem::path& path);
// A connection to the socket at `path`. Close-on-exec.
std::expected<util::UniqueFd, std::string> connect_unix(const std::filesystem::path& path);
// The same, with every blocking step on the connection (the connect itself, each send and each receive)
// given up after `limit`: a listener that takes no connections or never reads cannot hold the caller.
std::expected<util::UniqueFd, std::string> connect_unix(const std::filesystem::path& path,
                                                        std::chrono::milliseconds limit);
// The same, failing with the system's error number (ENAMETOOLONG for a path that does not fit).
std::expected<util::UniqueFd, int> try_connect_unix(const std::filesystem::path& path,
                                                    std::chrono::milliseconds limit);
// Gives up a blocking send or receive on `fd` after `limit`.
void set_socket_timeouts(int fd, std::chrono::milliseconds limit);
// The next connection; fails when the listener was shut down.
std::expected<util::UniqueFd, std::string> accept_unix(int listener);
// The user id of the process at the other end.
std::optional<uid_t> peer_uid(int fd);
// Writes all of `text`; false when the peer has gone. Never raises SIGPIPE.
bool write_all(int fd, const std::string& text);

// Reads newline-terminated lines from a socket it does not own.
class LineReader {
 public:
  static constexpr std::size_t MAX_LINE = 1 << 20;
  explicit LineReader(int fd, std::size_t max_line = MAX_LINE) : fd_(fd), max_line_(max_line) {}
  // The next line without its newline; none at the end of the stream, on an error or when a line grows past
  // `max_line` (the stream is then unusable, and `too_long` tells).
  std::optional<std::string> next_line();
  bool too_long() const { return too_long_; }

 private:
  int fd_;
  std::size_t max_line_;
  std::size_t searched_ = 0;  // bytes of buffer_ known to hold no newline
  bool too_long_ = false;
  std::string buffer_;
};

}  // namespace shell::platform::linux
