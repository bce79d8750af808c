#pragma once
// What a launch of the shell brings to either Linux backend: its arguments and executable, the environment
// variables the backends read, the links to open first; and the claim of the single instance.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/linux/single_instance.h"

namespace shell::platform::headless {

struct LaunchEnvironment {
  std::vector<std::string> launch_args;
  std::filesystem::path executable;
  std::string trace_file;             // BREVANTO_DESKTOP_TRACE
  std::string control_socket;         // BREVANTO_DESKTOP_CONTROL
  bool notifications_denied = false;  // BREVANTO_DESKTOP_NOTIFY_PERMISSION=denied (headless only)
  bool reduce_transparency = false;   // BREVANTO_DESKTOP_REDUCE_TRANSPARENCY=1
  // Links before setup: BREVANTO_DESKTOP_EARLY_URLS (test runs), then the links among the launch arguments.
  std::vector<std::string> early_urls;
  // XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID: handed to the running instance by a second launch.
  std::string activation_token;
};

// The launch's activation token in the environment (XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID); empty
// when there is none. A toolkit that opens the display may take these variables away: read them before.
std::string activation_token_from_environment();

// This process's launch.
LaunchEnvironment read_launch_environment(const AppConfig& config);

// Hands this launch to a running instance and ends the process (status 0 once it took the launch, 1 when it
// did not), or returns the listener of the first one (none when single-instance activation is unavailable).
std::unique_ptr<linux::SingleInstanceListener> claim_instance(const std::string& identifier,
                                                              const std::vector<std::string>& args,
                                                              const std::string& activation_token);

// A backend's application `A` for this launch, holding the single-instance claim when `services` ask for one.
// `activation_token` replaces the one of the environment when given (read before the toolkit took it).
template <class A>
std::unique_ptr<App> build_launched_app(const Services& services, AppConfig config,
                                        std::optional<std::string> activation_token = std::nullopt) {
  auto environment = read_launch_environment(config);
  if (activation_token) environment.activation_token = std::move(*activation_token);
  std::unique_ptr<linux::SingleInstanceListener> listener;
  if (services.single_instance)
    listener = claim_instance(config.identifier, environment.launch_args, environment.activation_token);
  auto app = std::make_unique<A>(services, std::move(config), std::move(environment));
  if (listener) app->adopt_single_instance(std::move(listener));
  return app;
}

}  // namespace shell::platform::headless
