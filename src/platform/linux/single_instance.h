#pragma once
// Single-instance activation: the first launch listens on a per-user Unix socket named after the application
// identifier; a later launch hands its arguments and working directory to it as one JSON line and ends.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/linux/unique_fd.h"

namespace shell::platform::linux {

struct SecondLaunch {
  std::vector<std::string> args;  // the program's path first
  std::string cwd;
};

// The running instance's side. Only connections from the same user are accepted.
class SingleInstanceListener {
 public:
  SingleInstanceListener(UniqueFd listener, std::filesystem::path path);
  ~SingleInstanceListener();  // stops listening and removes the socket
  SingleInstanceListener(const SingleInstanceListener&) = delete;
  SingleInstanceListener& operator=(const SingleInstanceListener&) = delete;

  // Calls `on_launch` on the listening thread for every forwarded launch. Call once.
  void start(std::function<void(SecondLaunch)> on_launch);

 private:
  void serve(const std::function<void(SecondLaunch)>& on_launch);
  UniqueFd listener_;
  std::filesystem::path path_;
  std::thread thread_;
};

struct Forwarded {};
using InstanceClaim = std::variant<std::unique_ptr<SingleInstanceListener>, Forwarded>;

// "$XDG_RUNTIME_DIR/<identifier>.sock", or "<temp dir>/<identifier>-<uid>/instance.sock" (the folder made
// private to the user and checked to be so).
std::expected<std::filesystem::path, std::string> single_instance_socket(const std::string& identifier);
// Becomes the running instance (a listener, not yet started), or forwards `launch` to the running one and
// returns Forwarded once it has taken it. A socket left by a dead instance is replaced. Launches at the same
// moment take turns through the lock file "<socket>.lock", so exactly one of them becomes the running one.
std::expected<InstanceClaim, std::string> claim_single_instance(const std::filesystem::path& socket,
                                                                const SecondLaunch& launch);

}  // namespace shell::platform::linux
