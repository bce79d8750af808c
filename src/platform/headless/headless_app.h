#pragma once
// The headless backend of the framework layer: a main loop of its own and an in-memory model of windows,
// menus, tray and dock, every platform call recorded in the trace (by the base), and outside events taken
// from the control socket, whose test controls it serves. Its dialogs answer only from the preset answers
// (none left: dismissed), its notifications and its opener are recorded only: a headless run (and every
// test) never starts a browser or a file manager.

#include <memory>
#include <nlohmann/json.hpp>

#include "platform/app_base.h"
#include "platform/control/test_controls.h"
#include "platform/headless/main_loop.h"

namespace shell::platform::linux {
class TerminateSignals;
}  // namespace shell::platform::linux

namespace shell::platform::headless {

class HeadlessApp final : public AppBase, public control::TestControls {
 public:
  explicit HeadlessApp(Launch launch);
  // A run that holds no single-instance claim and has no updater client (the platform's own tests).
  HeadlessApp(Services services, AppConfig config, LaunchEnvironment environment);
  ~HeadlessApp() override;

  // The test controls.
  nlohmann::json window_state(Window& window) override;
  void window_event(Window& window, control::WindowEvent event) override;
  bool navigate(Window& window, const std::string& url) override;

 protected:
  bool do_post(std::function<void()> fn) override { return loop_.post(std::move(fn)); }
  bool do_on_main_thread() const override { return loop_.on_loop_thread(); }
  bool do_loop_ended() const override { return loop_.stopped(); }
  void do_stop_loop() override { loop_.stop(); }
  void do_run_loop(const std::function<void()>& first) override;
  std::expected<std::unique_ptr<ControlChannel>, std::string> do_serve_controls(
      const std::filesystem::path& path) override;
  void do_before_exec() override;
  std::expected<std::shared_ptr<Window>, std::string> do_create_window(WindowAttributes attributes,
                                                                       const std::string& url) override;
  WindowGeometry do_window_geometry(const Window& window) const override;
  void do_emit(const std::string&, const nlohmann::json&) override {}
  std::expected<std::shared_ptr<TrayBase>, std::string> do_create_tray(const std::string& id,
                                                                       const Image& icon,
                                                                       const std::string& tooltip,
                                                                       std::vector<MenuItem> items) override;
  std::optional<std::size_t> do_message_dialog(const MessageDialog&) override { return std::nullopt; }
  std::optional<std::filesystem::path> do_pick_dialog(const PickDialog&) override { return std::nullopt; }
  std::expected<std::string, std::string> do_notify(const Notification& notification) override;
  bool do_notifications_allowed() override { return !environment().notifications_denied; }
  std::expected<void, std::string> do_open(const std::string&) override { return {}; }

 private:
  MainLoop loop_;
  std::unique_ptr<linux::TerminateSignals> signals_;
};

}  // namespace shell::platform::headless
