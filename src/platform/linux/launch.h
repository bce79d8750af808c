#pragma once
// The launch of this process on Linux: its environment (launch_environment.h), read once, and the claim of
// the single instance. Main thread, before the backend is built.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_base.h"
#include "platform/launch_environment.h"
#include "platform/linux/linux_system.h"
#include "platform/linux/single_instance.h"

namespace shell::platform::linux {

// The launch's activation token in the environment (XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID); empty
// when there is none. A toolkit that opens the display may take these variables away: read them before.
std::string activation_token_from_environment();

// This process's launch.
LaunchEnvironment read_launch_environment(const AppConfig& config);

// Hands this launch to a running instance and ends the process (status 0 once it took the launch, 1 when it
// did not), or returns the listener of the first one (none when single-instance activation is unavailable).
std::unique_ptr<SingleInstanceListener> claim_instance(const std::string& identifier,
                                                       const std::vector<std::string>& args,
                                                       const std::string& activation_token);

// A backend's application `A` for this launch, holding the single-instance claim when `services` ask for one,
// with the updater client `make_updater` makes. `activation_token` replaces the one of the environment when
// given (read before the toolkit took it).
template <class A>
std::unique_ptr<App> build_launched_app(const Services& services, AppConfig config,
                                        UpdaterFactory make_updater,
                                        std::optional<std::string> activation_token = std::nullopt) {
  auto environment = read_launch_environment(config);
  if (activation_token) environment.activation_token = std::move(*activation_token);
  std::unique_ptr<SingleInstanceListener> listener;
  if (services.single_instance)
    listener = claim_instance(config.identifier, environment.launch_args, environment.activation_token);
  auto app = std::make_unique<A>(Launch{.services = services,
                                        .config = std::move(config),
                                        .environment = std::move(environment),
                                        .system = std::make_unique<LinuxSystem>(std::move(listener)),
                                        .make_updater = std::move(make_updater)});
  app->start_single_instance();
  return app;
}

}  // namespace shell::platform::linux
