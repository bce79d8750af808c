#pragma once
// Unix stream sockets carrying one text line per message: listening, connecting, reading and writing lines.

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/linux/unique_fd.h"

namespace shell::platform::linux {

// A listening socket bound at `path` with the mode 0600 (owner only) from the moment it exists. A stale
// socket file at `path` must be removed by the caller first. Close-on-exec.
std::expected<UniqueFd, std::string> listen_unix(const std::filesystem::path& path);
// A connection to the socket at `path`. Close-on-exec.
std::expected<UniqueFd, std::string> connect_unix(const std::filesystem::path& path);
// The next connection; fails when the listener was shut down.
std::expected<UniqueFd, std::string> accept_unix(int listener);
// The user id of the process at the other end.
std::optional<uid_t> peer_uid(int fd);
// Writes all of `text`; false when the peer has gone. Never raises SIGPIPE.
bool write_all(int fd, const std::string& text);

// Reads newline-terminated lines from a socket it does not own.
class LineReader {
 public:
  static constexpr std::size_t MAX_LINE = 1 << 20;
  explicit LineReader(int fd) : fd_(fd) {}
  // The next line without its newline; none at the end of the stream, on an error or when a line grows past
  // MAX_LINE (the stream is then unusable).
  std::optional<std::string> next_line();

 private:
  int fd_;
  std::string buffer_;
};

}  // namespace shell::platform::linux
