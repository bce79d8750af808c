#pragma once
// The headless backend of the framework layer: a main loop of its own, an in-memory model of windows, menus,
// tray and dock, every platform call recorded in the trace, and outside events taken from the control socket.

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/app_base.h"
#include "platform/control/control_ops.h"
#include "platform/launch_environment.h"
#include "platform/headless/main_loop.h"
#include "platform/trace.h"
#include "platform/linux/single_instance.h"

namespace shell::platform::control {
class ControlServer;
}

namespace shell::platform::headless {

class HeadlessWindow;
class HeadlessTray;
class TerminateSignals;

class HeadlessApp final : public AppBase {
 public:
  HeadlessApp(Services services, AppConfig config, LaunchEnvironment environment);
  ~HeadlessApp() override;

  [[noreturn]] void run(RunEventHandler handler) override;
  bool post_to_main(std::function<void()> fn) override;
  bool on_main_thread() const override;
  std::vector<std::string> launch_args() const override { return environment_.launch_args; }
  std::filesystem::path executable_dir() const override { return environment_.executable.parent_path(); }
  std::filesystem::path resource_dir() const override { return executable_dir() / "resources"; }
  std::expected<std::filesystem::path, std::string> app_data_dir() const override;
  std::expected<std::shared_ptr<Window>, std::string> create_window(WindowAttributes attributes) override;
  void emit(const std::string& event, const nlohmann::json& payload) override;
  void set_menu(std::vector<MenuItem> menu) override;
  void set_menu_item_enabled(const std::string& id, bool enabled) override;
  void set_menu_item_text(const std::string& id, const std::string& text) override;
  std::expected<std::shared_ptr<Tray>, std::string> create_tray(const std::string& id, const Image& icon,
                                                                const std::string& tooltip,
                                                                std::vector<MenuItem> items) override;
  void set_dock_badge(std::optional<std::string> text) override;
  void set_dock_icon(std::optional<Image> icon) override;
  std::optional<std::size_t> message_dialog(const MessageDialog& dialog) override;
  std::optional<std::filesystem::path> pick_dialog(const PickDialog& dialog) override;
  std::expected<std::string, std::string> notify(const Notification& notification) override;
  bool notifications_allowed() override { return !environment_.notifications_denied; }
  void clear_delivered_notifications() override;
  std::expected<void, std::string> set_login_item(bool enabled) override;
  std::expected<bool, std::string> login_item_enabled() const override;
  std::expected<void, std::string> open(const std::string& target) override;
  bool reduce_transparency() const override { return environment_.reduce_transparency; }

  bool loop_ended() const override { return loop_.stopped(); }

  // For the model's objects.
  Trace& trace() { return trace_; }
  // Keeps the single-instance listener and sends its launches to the second-instance handler.
  void adopt_single_instance(std::unique_ptr<linux::SingleInstanceListener> listener);

 private:
  void stop_loop() override { loop_.stop(); }
  [[noreturn]] void finish();
  void save_window_state();
  std::filesystem::path window_state_file() const;
  // The control operations of the in-memory model (model_ops.cpp).
  void add_model_ops(control::ControlOps& ops);
  nlohmann::json click_menu_item(const std::string& id);
  nlohmann::json state_now();

  const Services services_;
  const LaunchEnvironment environment_;
  Trace trace_;
  MainLoop loop_;

  mutable std::mutex model_mutex_;
  // Guarded by model_mutex_:
  std::vector<MenuItem> menu_;
  std::shared_ptr<HeadlessTray> tray_;
  std::optional<std::string> dock_badge_;
  std::deque<std::optional<std::size_t>> message_answers_;
  std::deque<std::optional<std::string>> pick_answers_;
  std::string last_notification_;

  std::unique_ptr<linux::SingleInstanceListener> single_instance_;
  control::ControlOps control_ops_;  // filled before the control socket serves
  std::unique_ptr<control::ControlServer> control_;
  std::unique_ptr<TerminateSignals> signals_;
};

}  // namespace shell::platform::headless
