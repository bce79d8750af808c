/*
 * Implements the platform System for Linux mostly by passing each call to the free functions of
 * paths, login_item, port_owner and process_end with the names taken from the configuration. The
 * object's only state is the single-instance listener: serve_second_launches starts it, and
 * end_process moves it out and hands it to the process end.
 */
#include "platform/linux/linux_system.h"

#include <iostream>

#include "platform/linux/login_item.h"
#include "platform/linux/paths.h"
#include "platform/linux/port_owner.h"
#include "platform/linux/process_end.h"

namespace shell::platform::linux {

std::expected<std::filesystem::path, std::string> LinuxSystem::app_data_dir(const AppConfig& config) const {
  return linux::app_data_dir(config.identifier);
}

std::expected<void, std::string> LinuxSystem::set_login_item(const AppConfig& config,
                                                             const std::filesystem::path& executable,
                                                             const std::vector<std::string>& args,
                                                             bool enabled) {
  // The autostart entry is named by the identifier and shows the product name.
  return set_autostart(LoginItem{config.identifier, config.product_name, executable, args}, enabled);
}

std::expected<bool, std::string> LinuxSystem::login_item_enabled(const AppConfig& config) const {
  return autostart_enabled(config.identifier);
}

ListenerCheck LinuxSystem::loopback_listener(std::uint16_t port) const {
  return linux::loopback_listener_owner(port);
}

void LinuxSystem::serve_second_launches(std::function<bool(LaterLaunch)> on_launch) {
  // Without a listener second launches are never served and on_launch is never called.
  if (!single_instance_) return;
  // Each second launch is repackaged field by field, and on_launch's answer goes back to the
  // listener unchanged.
  auto started = single_instance_->start([on_launch = std::move(on_launch)](SecondLaunch launch) {
    return on_launch({std::move(launch.args), std::move(launch.cwd), std::move(launch.activation_token)});
  });
  // A failed start is only reported; the process keeps running without serving second launches.
  if (!started) std::cerr << "single instance: " << started.error() << std::endl;
}

void LinuxSystem::end_process(int code, bool restart, Trace& trace, const LaunchEnvironment& environment,
                              const std::vector<std::string>& url_schemes,
                              const std::function<void()>& before_exec) {
  // The listener is moved out, so this object holds none afterwards; the call does not return.
  linux::end_process({.code = code, .restart = restart}, trace, environment, url_schemes,
                     std::move(single_instance_), before_exec);
}

}  // namespace shell::platform::linux
