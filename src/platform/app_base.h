#pragma once
// What every backend of the framework layer shares: the handlers and their delivery, the run events and the
// exit and terminate flow, the checked page-call dispatch, the managed state, the capabilities and the
// window registry. A backend derives from it and supplies only its primitives: the main loop (`post_to_main`,
// `on_main_thread`, `stop_loop`, `loop_ended`), its windows, menus, tray, dialogs and the rest of `App`.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"

namespace shell::platform {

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

class AppBase : public App {
 public:
  explicit AppBase(AppConfig config) : config_(std::move(config)) {}

  const AppConfig& config() const override { return config_; }
  void set_managed_state(std::shared_ptr<void> state) override;
  std::shared_ptr<void> managed_state() const override;
  void add_capability(Capability capability) override;
  std::shared_ptr<Window> window(const std::string& label) const override;

  // The client of platform/updater.h; defined beside it (platform/updater/updater_client.cpp).
  std::expected<std::unique_ptr<Updater>, std::string> create_updater() override;

  void exit(int code) override;
  void restart() override;
  void reply_terminate() override;

  void set_setup_hook(SetupHook hook) override;
  void set_page_command_handler(PageCommandHandler handler) override;
  void set_window_event_handler(WindowEventHandler handler) override;
  void set_menu_handler(MenuHandler handler) override;
  void set_tray_handler(TrayHandler handler) override;
  void set_second_instance_handler(SecondInstanceHandler handler) override;
  void set_notification_click_handler(NotificationClickHandler handler) override;
  void set_intent_handler(IntentHandler handler) override;
  // Stores the handler; true. A backend that cannot intercept the request overrides it.
  bool intercept_terminate(TerminateHandler handler) override;

  // For the backend's event sources (its window system, the control socket).

  // Runs fn at once on the main thread, or queues it there; fails once the loop has ended.
  std::expected<void, std::string> on_main(std::function<void()> fn);
  // True once the loop has ended (or is ending); any thread.
  virtual bool loop_ended() const = 0;

  // Main thread: hands a run event to the run-event handler; true when the handler prevented an exit.
  bool deliver_run_event(RunEvent& event);
  // Main thread: an exit request (from `exit`, `restart` or the system); ends the loop unless prevented.
  void request_exit(std::optional<int> code, bool restart);
  // Main thread: ends the loop with this exit status.
  void end_loop(int code);
  // Main thread: the system's terminate request, answered "now" or "later".
  std::string answer_terminate_request();

  // Queues a window event for the window-event handler on the main loop.
  void post_window_event(std::shared_ptr<Window> window, WindowEventKind kind);
  // Main thread: hands a close request to the window-event handler; true when the handler prevented it.
  bool deliver_close_request(Window& window);
  // Main thread: a click of an application or tray menu item, a tray icon event, a notification click, a
  // launch of a second instance.
  void deliver_menu_click(const std::string& id);
  void deliver_tray_event(TrayEventKind kind);
  void deliver_notification_click(const std::string& notification_id);
  void deliver_second_instance(const std::vector<std::string>& args, const std::string& cwd);
  // The intent handler; empty when none is registered. It runs on its caller's thread.
  IntentHandler intent_handler() const { return handler(&Handlers::intent); }

  // Main thread: a page of window `label` calls `command`. The call is checked against the capabilities
  // (at the page's own address, unless `origin` names another), then handed to the page-command handler;
  // `reply` is called exactly once, on any thread, with the handler's answer or the refusal.
  void dispatch_page_call(const std::string& command, nlohmann::json args, const std::string& label,
                          std::optional<std::string> origin, std::function<void(PageReply)> reply);

 protected:
  // Main thread: runs the setup hook (a failure is fatal), then delivers the ready event.
  void run_setup();
  // Takes the run-event handler `run` was given.
  void set_run_event_handler(RunEventHandler handler);
  // Main thread: the backend's loop stops taking work and `run` goes on to its end.
  virtual void stop_loop() = 0;
  // Main thread, once the loop ended: its exit status, and whether a restart was asked for.
  int exit_code() const { return exit_code_; }
  bool restart_requested() const { return restart_; }

  // Adds a window to the registry; fails when one with its label exists.
  std::expected<void, std::string> register_window(std::shared_ptr<Window> window);
  // Every registered window by label.
  std::map<std::string, std::shared_ptr<Window>> windows() const;

  template <class F>
  F handler(F Handlers::*member) const {
    std::lock_guard lock(handlers_mutex_);
    return handlers_.*member;
  }

 private:
  const AppConfig config_;

  mutable std::mutex handlers_mutex_;
  Handlers handlers_;  // guarded by handlers_mutex_

  mutable std::mutex registry_mutex_;
  // Guarded by registry_mutex_:
  std::shared_ptr<void> managed_state_;
  std::vector<Capability> capabilities_;
  std::map<std::string, std::shared_ptr<Window>> windows_;

  // Main thread only:
  int exit_code_ = 0;
  bool restart_ = false;
  bool terminate_pending_ = false;
};

}  // namespace shell::platform
