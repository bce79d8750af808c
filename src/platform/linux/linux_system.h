#pragma once
// The operating system as the platform base sees it (platform/system.h), on Linux: the XDG data folder, the
// autostart entry, the single-instance listener of this process and the end or restart of the process.
// Threads as system.h says.

#include <memory>

#include "platform/linux/single_instance.h"
#include "platform/system.h"

namespace shell::platform::linux {

class LinuxSystem final : public System {
 public:
  // `single_instance`: the listener of the claim this process holds; none when it holds none.
  explicit LinuxSystem(std::unique_ptr<SingleInstanceListener> single_instance = nullptr)
      : single_instance_(std::move(single_instance)) {}

  std::expected<std::filesystem::path, std::string> app_data_dir(const AppConfig& config) const override;
  std::expected<void, std::string> set_login_item(const AppConfig& config,
                                                  const std::filesystem::path& executable,
                                                  const std::vector<std::string>& args,
                                                  bool enabled) override;
  std::expected<bool, std::string> login_item_enabled(const AppConfig& config) const override;
  ListenerCheck loopback_listener(std::uint16_t port) const override;
  void serve_second_launches(std::function<bool(LaterLaunch)> on_launch) override;
  [[noreturn]] void end_process(int code, bool restart, Trace& trace, const LaunchEnvironment& environment,
                                const std::vector<std::string>& url_schemes,
                                const std::function<void()>& before_exec) override;

 private:
  std::unique_ptr<SingleInstanceListener> single_instance_;
};

}  // namespace shell::platform::linux
