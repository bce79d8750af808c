#pragma once
// What the platform base asks of the operating system: the per-user data folder, the login item, the
// launches of later instances and the end of the process. platform/linux implements it; a backend hands its
// base one when it is built.
//
// Threads: `app_data_dir`, `set_login_item`, `login_item_enabled` and `loopback_listener` from any thread;
// `serve_second_launches` and `end_process` from the main thread, once each.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/app_config.h"
#include "platform/launch_environment.h"
#include "platform/listener_owner.h"
#include "platform/trace.h"

namespace shell::platform {

// A launch of the application while this instance runs, handed over to it.
struct LaterLaunch {
  std::vector<std::string> args;
  std::string cwd;
  std::string activation_token;
};

class System {
 public:
  virtual ~System() = default;

  // The application's per-user data folder; fails when the home folder is unknown.
  virtual std::expected<std::filesystem::path, std::string> app_data_dir(const AppConfig& config) const = 0;
  // Adds or removes the entry that starts `executable` with `args` at login.
  virtual std::expected<void, std::string> set_login_item(const AppConfig& config,
                                                          const std::filesystem::path& executable,
                                                          const std::vector<std::string>& args,
                                                          bool enabled) = 0;
  virtual std::expected<bool, std::string> login_item_enabled(const AppConfig& config) const = 0;
  // Who takes TCP connections to 127.0.0.1 at `port`; fails, naming the causes, when it cannot be told.
  virtual ListenerCheck loopback_listener(std::uint16_t port) const = 0;
  // Starts handing the launches of later instances to `on_launch` (on a thread of its own; false: not taken).
  // Does nothing when this process holds no single-instance claim. Failures are reported on standard error.
  virtual void serve_second_launches(std::function<bool(LaterLaunch)> on_launch) = 0;
  // Exits with `code`, or for `restart` replaces the process with a new run of the same executable (records
  // "app.exit" or "app.restart" in `trace`). `before_exec` releases what the new image must not inherit.
  [[noreturn]] virtual void end_process(int code, bool restart, Trace& trace,
                                        const LaunchEnvironment& environment,
                                        const std::vector<std::string>& url_schemes,
                                        const std::function<void()>& before_exec) = 0;
};

}  // namespace shell::platform
