#pragma once
// Single-instance activation: the first launch holds the instance claim (an exclusive lock on
// "<socket>.lock", for as long as it runs) and listens on a per-user Unix socket named after the application
// identifier; a later launch hands its arguments and working directory to it as one JSON line and ends.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/linux/connection_server.h"
#include "util/clock.h"
#include "util/unique_fd.h"

namespace shell::platform::linux {

struct SecondLaunch {
  std::vector<std::string> args;  // the program's path first
  std::string cwd;
  // The desktop's activation token for the launch (XDG_ACTIVATION_TOKEN or DESKTOP_STARTUP_ID), with which
  // the running instance may bring its window to the front; empty: none.
  std::string activation_token;
};

// The largest hand-over message (a JSON line) the listener reads. It holds the largest argument list the
// system lets a program start with, escaped as JSON, many times over.
inline constexpr std::size_t MAX_LAUNCH_MESSAGE = std::size_t{64} << 20;
// Second launches served at the same time; a client that sends nothing for SINGLE_INSTANCE_REPLY_WAIT is
// dropped, and so, when all are taken, is the oldest that has not handed a whole launch over within
// CONNECTION_REQUEST_GRACE, whatever it sent: clients holding the listener, silent or trickling bytes, never
// keep a launch's link out.
inline constexpr std::size_t MAX_LAUNCH_CONNECTIONS = 8;

// The running instance's side. Only connections from the same user are accepted. Holds the instance claim
// until it is destroyed.
class SingleInstanceListener {
 public:
  // Takes the forwarded launch; false when the application can no longer take it (it is ending). Called on
  // a connection's thread, several at a time.
  using OnLaunch = std::function<bool(SecondLaunch)>;

  SingleInstanceListener(util::UniqueFd listener, std::filesystem::path path, util::UniqueFd claim);
  ~SingleInstanceListener();  // stops listening, removes the socket, then gives up the claim
  SingleInstanceListener(const SingleInstanceListener&) = delete;
  SingleInstanceListener& operator=(const SingleInstanceListener&) = delete;

  // Starts serving: every forwarded launch goes to `on_launch`, and its sender is told whether it was
  // taken. Call once. Fails when no thread can be started (launches then wait in vain and say so).
  std::expected<void, std::string> start(OnLaunch on_launch);
  // For a restart: stops listening and removes the socket, but hands the claim out instead of giving it up.
  // The listener holds nothing afterwards.
  util::UniqueFd release_claim();

 private:
  util::UniqueFd claim_;  // declared first: given up last
  util::UniqueFd listener_;
  std::filesystem::path path_;
  std::unique_ptr<ConnectionServer> server_;
};

// The running instance took the launch.
struct Forwarded {};
// Another process holds the instance claim, but the launch could not be handed to it (it did not answer in
// time, refused it, or the arguments are too large). The launch must not run as a second instance.
struct HandOverFailed {
  std::string reason;
};
using InstanceClaim = std::variant<std::unique_ptr<SingleInstanceListener>, Forwarded, HandOverFailed>;

// "$XDG_RUNTIME_DIR/<identifier>.sock", or "<temp dir>/<identifier>-<uid>/instance.sock" (the folder made
// private to the user and checked to be so).
std::expected<std::filesystem::path, std::string> single_instance_socket(const std::string& identifier);
// Becomes the running instance (a listener, not yet started) when nobody holds the claim; otherwise hands
// `launch` to the holder and returns Forwarded once it has taken it, or HandOverFailed. A socket left by a
// dead instance is replaced. Of launches at the same moment exactly one takes the claim. An error means the
// claim could not be looked at (no lock file, no socket): nothing is known of another instance. A claim
// handed over by a restart (`take_inherited_claim`) is used when it is the lock of `socket`: the restarted
// image then listens again without ever having given the claim up. The hand-over's retries pause on `clock`.
std::expected<InstanceClaim, std::string> claim_single_instance(const std::filesystem::path& socket,
                                                                const SecondLaunch& launch,
                                                                util::Clock& clock = util::real_clock());

}  // namespace shell::platform::linux
