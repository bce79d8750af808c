#pragma once
// The control socket: a Unix stream socket (mode 0600, same user only) taking one JSON request per line and
// writing one reply line for each, several requests per connection and several connections at a time.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/linux/connection_server.h"

namespace shell::platform::control {

class ControlServer {
 public:
  // Answers one request line with one reply line (no newline); runs on the connection's thread.
  using Handler = std::function<std::string(const std::string& line)>;
  struct Shared;

  // Connections served at the same time; more wait until one ends.
  static constexpr std::size_t MAX_CONNECTIONS = 64;

  // Listens at `path` (a stale socket there is replaced) and serves on threads of its own. A request line
  // longer than `linux::LineReader::MAX_LINE` is answered {"ok":false,"error":"request too long"} and ends
  // its connection.
  static std::expected<std::unique_ptr<ControlServer>, std::string> start(const std::filesystem::path& path,
                                                                          Handler handler);
  ~ControlServer();  // stops accepting, ends the connections and removes the socket
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Waits until no request is being answered (its reply written), at most `limit`. Any thread.
  void drain(std::chrono::milliseconds limit);

 private:
  ControlServer(std::filesystem::path path, std::shared_ptr<Shared> shared);
  std::filesystem::path path_;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<linux::ConnectionServer> server_;
};

}  // namespace shell::platform::control
