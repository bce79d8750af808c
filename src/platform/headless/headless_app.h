#pragma once
// The headless backend of the framework layer: a main loop of its own, an in-memory model of windows, menus,
// tray and dock, every platform call recorded in the trace, and outside events taken from the control socket.

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/app.h"
#include "platform/headless/main_loop.h"
#include "platform/headless/trace.h"
#include "platform/linux/single_instance.h"

namespace shell::platform::headless {

class HeadlessWindow;
class HeadlessTray;
class ControlServer;
class TerminateSignals;

struct Handlers {
  SetupHook setup;
  RunEventHandler run_event;
  PageCommandHandler page_command;
  WindowEventHandler window_event;
  MenuHandler menu;
  TrayHandler tray;
  SecondInstanceHandler second_instance;
  NotificationClickHandler notification_click;
  IntentHandler intent;
  TerminateHandler terminate;
};

// Where the backend lives: the process's own paths and the environment it reads.
struct HeadlessEnvironment {
  std::vector<std::string> launch_args;
  std::filesystem::path executable;
  std::string trace_file;             // BREVANTO_DESKTOP_TRACE
  std::string control_socket;         // BREVANTO_DESKTOP_CONTROL
  bool notifications_denied = false;  // BREVANTO_DESKTOP_NOTIFY_PERMISSION=denied
  bool reduce_transparency = false;   // BREVANTO_DESKTOP_REDUCE_TRANSPARENCY=1
  // Links before setup: BREVANTO_DESKTOP_EARLY_URLS (test runs), then the links among the launch arguments.
  std::vector<std::string> early_urls;
};

class HeadlessApp final : public App {
 public:
  HeadlessApp(Services services, AppConfig config, HeadlessEnvironment environment);
  ~HeadlessApp() override;

  [[noreturn]] void run(RunEventHandler handler) override;
  bool post_to_main(std::function<void()> fn) override;
  bool on_main_thread() const override;
  void exit(int code) override;
  void restart() override;
  void set_managed_state(std::shared_ptr<void> state) override;
  std::shared_ptr<void> managed_state() const override;
  const AppConfig& config() const override { return config_; }
  std::vector<std::string> launch_args() const override { return environment_.launch_args; }
  std::filesystem::path executable_dir() const override { return environment_.executable.parent_path(); }
  std::filesystem::path resource_dir() const override { return executable_dir() / "resources"; }
  std::expected<std::filesystem::path, std::string> app_data_dir() const override;
  void add_capability(Capability capability) override;
  std::expected<std::shared_ptr<Window>, std::string> create_window(WindowAttributes attributes) override;
  std::shared_ptr<Window> window(const std::string& label) const override;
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
  std::expected<void, std::string> set_login_item(bool enabled) override;
  std::expected<bool, std::string> login_item_enabled() const override;
  std::expected<void, std::string> open(const std::string& target) override;
  bool reduce_transparency() const override { return environment_.reduce_transparency; }
  void set_setup_hook(SetupHook hook) override;
  void set_page_command_handler(PageCommandHandler handler) override;
  void set_window_event_handler(WindowEventHandler handler) override;
  void set_menu_handler(MenuHandler handler) override;
  void set_tray_handler(TrayHandler handler) override;
  void set_second_instance_handler(SecondInstanceHandler handler) override;
  void set_notification_click_handler(NotificationClickHandler handler) override;
  void set_intent_handler(IntentHandler handler) override;
  bool intercept_terminate(TerminateHandler handler) override;
  void reply_terminate() override;

  // For the model's objects and the control socket.
  Trace& trace() { return trace_; }
  // Runs fn at once on the main thread, or queues it there; fails once the loop has ended.
  std::expected<void, std::string> on_main(std::function<void()> fn);
  void post_window_event(std::shared_ptr<HeadlessWindow> window, WindowEventKind kind);
  // Main thread: hands a close request to the window-event handler; true when the handler prevented it.
  bool deliver_close_request(HeadlessWindow& window);
  // Keeps the single-instance listener and sends its launches to the second-instance handler.
  void adopt_single_instance(std::unique_ptr<linux::SingleInstanceListener> listener);
  // One control request line in, one reply line out (without the newline). Any thread but the main one.
  std::string handle_control_line(const std::string& line);

 private:
  template <class F>
  F handler(F Handlers::*member) const {
    std::lock_guard lock(handlers_mutex_);
    return handlers_.*member;
  }
  // Main thread.
  void run_setup();
  bool deliver_run_event(RunEvent& event);  // true when the handler prevented an exit
  void request_exit(std::optional<int> code, bool restart);
  void end_loop(int code);
  std::string answer_terminate_request();
  [[noreturn]] void finish();
  void save_window_state();
  std::filesystem::path window_state_file() const;
  // Control operations (control_ops.cpp); each answers one request.
  nlohmann::json control_op(const std::string& op, const nlohmann::json& request);
  nlohmann::json wait_on_main(std::function<nlohmann::json()> fn);
  nlohmann::json op_invoke(const nlohmann::json& request);
  nlohmann::json op_window(const nlohmann::json& request);
  nlohmann::json op_menu(const nlohmann::json& request);
  nlohmann::json op_dialogs(const nlohmann::json& request);
  nlohmann::json op_notification(const nlohmann::json& request);
  nlohmann::json op_intent(const nlohmann::json& request);
  nlohmann::json op_state();
  void invoke_on_main(const nlohmann::json& request, std::function<void(PageReply)> reply);
  nlohmann::json click_menu_item(const std::string& id);
  nlohmann::json window_event_now(const std::string& label, const std::string& event);

  const Services services_;
  const AppConfig config_;
  const HeadlessEnvironment environment_;
  Trace trace_;
  MainLoop loop_;

  mutable std::mutex handlers_mutex_;
  Handlers handlers_;  // guarded by handlers_mutex_

  mutable std::mutex model_mutex_;
  // Guarded by model_mutex_:
  std::shared_ptr<void> managed_state_;
  std::vector<Capability> capabilities_;
  std::map<std::string, std::shared_ptr<HeadlessWindow>> windows_;
  std::vector<MenuItem> menu_;
  std::shared_ptr<HeadlessTray> tray_;
  std::optional<std::string> dock_badge_;
  std::deque<std::optional<std::size_t>> message_answers_;
  std::deque<std::optional<std::string>> pick_answers_;
  std::string last_notification_;

  // Main thread only:
  int exit_code_ = 0;
  bool restart_ = false;
  bool terminate_pending_ = false;

  std::unique_ptr<linux::SingleInstanceListener> single_instance_;
  std::unique_ptr<ControlServer> control_;
  std::unique_ptr<TerminateSignals> signals_;
};

}  // namespace shell::platform::headless
