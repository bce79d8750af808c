#pragma once
// The one platform base: every `App` method is implemented here, once; a backend overrides none of them
// (only the test doubles of tests/support replace some). What differs between backends is a protected
// primitive (the `do_*` hooks below) that each backend implements: its main loop, its windows, its menu
// bars, its tray, its dialogs, its notifications and its opener. The base does
// the rest the same way for all of them: the handlers and their delivery, the run events and the exit and
// terminate flow, the checked page-call dispatch, the managed state, the capabilities and the window
// registry, the accessors of the launch, the login item, the window-state file, the single-instance
// hand-over, the control socket, the guards of `open`, the dialogs' preset answers, and every trace record
// of an `App` call (so both backends write the same trace).
//
// Threads: as app.h says. The `do_*` primitives are called on the thread their comment names.

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/cached_text.h"
#include "platform/launch_environment.h"
#include "platform/system.h"
#include "platform/trace.h"
#include "platform/window_state.h"

namespace shell::platform {

class TrayBase;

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

// Makes the updater client for the bundle in `bundle_dir`; handed down by the assembly (platform/backend).
using UpdaterFactory = std::function<std::expected<std::unique_ptr<Updater>, std::string>(
    const AppConfig& config, const std::filesystem::path& bundle_dir)>;

// The control socket as the base holds it: drained before the process ends, closed when dropped.
class ControlChannel {
 public:
  virtual ~ControlChannel() = default;
  // Waits until no request is being answered, at most `limit`. Any thread.
  virtual void drain(std::chrono::milliseconds limit) = 0;
};

// What a backend is built from.
struct Launch {
  Services services;
  AppConfig config;
  LaunchEnvironment environment;
  std::unique_ptr<System> system;
  UpdaterFactory make_updater;  // empty: a build without an updater client
};

class AppBase : public App {
 public:
  explicit AppBase(Launch launch);
  ~AppBase() override;

  // App, the same for every backend.
  [[noreturn]] void run(RunEventHandler handler) override;
  bool post_to_main(std::function<void()> fn) override { return do_post(std::move(fn)); }
  bool on_main_thread() const override { return do_on_main_thread(); }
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
  bool loopback_listener_is_own(std::uint16_t port) const override;
  ListenerOwner loopback_listener(std::uint16_t port) const override;
  void set_page_server_run(std::function<std::uint64_t()> current) override;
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
  void close_dialogs() override;
  std::expected<std::string, std::string> notify(const Notification& notification) override;
  bool notifications_allowed() override { return do_notifications_allowed(); }
  void clear_delivered_notifications() override;
  std::expected<void, std::string> set_login_item(bool enabled) override;
  std::expected<bool, std::string> login_item_enabled() const override;
  std::expected<void, std::string> open(const std::string& target) override;
  std::expected<std::unique_ptr<Updater>, std::string> create_updater() override;
  bool reduce_transparency() const override { return environment_.reduce_transparency; }
  void reply_terminate() override;
  void set_setup_hook(SetupHook hook) override;
  void set_page_command_handler(PageCommandHandler handler) override;
  void set_window_event_handler(WindowEventHandler handler) override;
  void set_menu_handler(MenuHandler handler) override;
  void set_tray_handler(TrayHandler handler) override;
  void set_second_instance_handler(SecondInstanceHandler handler) override;
  void set_notification_click_handler(NotificationClickHandler handler) override;
  void set_intent_handler(IntentHandler handler) override;
  // Stores the handler; true.
  bool intercept_terminate(TerminateHandler handler) override;

  // For the backend's event sources (its window system, the control socket, its objects).

  // Starts taking the launches of later instances (when this process holds the single-instance claim); each
  // reaches the second-instance handler on the main loop. Once, right after the backend is built.
  void start_single_instance();
  // Main thread: the main frame of window `label` committed a load of `url`; its page commands count for the
  // page server's run current now (set_page_server_run), and the window-event handler is told (committed).
  void page_committed(const std::string& label, const std::string& url);
  // The record of platform calls (BREVANTO_DESKTOP_TRACE). Any thread.
  Trace& trace() { return trace_; }
  // Runs fn at once on the main thread, or queues it there; fails once the loop has ended.
  std::expected<void, std::string> on_main(std::function<void()> fn);
  // True once the loop has ended (or is ending); any thread.
  bool loop_ended() const { return do_loop_ended(); }

  // Main thread: hands a run event to the run-event handler; true when the handler prevented an exit.
  bool deliver_run_event(RunEvent& event);
  // Main thread: an exit request (from `exit`, `restart` or the system); ends the loop unless prevented.
  void request_exit(std::optional<int> code, bool restart);
  // Main thread: ends the loop with this exit status.
  void end_loop(int code);
  // Main thread: the system's terminate request, answered "now" or "later".
  std::string answer_terminate_request();
  // True once a terminate request or an exit request has come, or the loop has ended: the process is on its
  // way out. Any thread.
  bool quit_requested() const { return quit_requested_.load() || loop_ended(); }
  // True once `close_dialogs` was called or the loop has ended: no dialog is shown any more. Any thread.
  bool dialogs_closed() const { return dialogs_closed_.load() || loop_ended(); }
  // The connection to the display broke: the loop cannot go on. Hands the run event `display_lost` to the
  // handler, then ends the process as the end of the loop does (the run event `exit` first), with status 1.
  // On the thread that met the broken connection, which the backend holds from then on.
  [[noreturn]] void end_without_display(const std::string& display);

  // Queues a window event for the window-event handler on the main loop.
  void post_window_event(std::shared_ptr<Window> window, WindowEventKind kind, std::string url = {});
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

  // The model every backend keeps, as the test controls read and drive it.

  // Every registered window by label. Any thread.
  std::map<std::string, std::shared_ptr<Window>> windows() const;

  // Main thread: a click on the application menu's or the tray menu's item `id`, as the user would click it
  // (a predefined "quit" item is the system's terminate request). Fails for an item that is missing or
  // disabled.
  std::expected<void, std::string> click_menu_item(const std::string& id);
  // The application menu and the tray icon ("null" without one) as JSON text, each made once per change of
  // what it shows; the Dock badge as JSON. Any thread.
  std::shared_ptr<const std::string> menu_state() const;
  nlohmann::json dock_state() const;
  std::shared_ptr<const std::string> tray_state() const;
  bool has_tray() const;
  // Answers for the next dialogs, in order (none: dismissed); they go before the backend's own dialogs.
  void preset_dialog_answers(std::vector<std::optional<std::size_t>> messages,
                             std::vector<std::optional<std::string>> picks);
  // The identifier of the last notification delivered; empty before the first.
  std::string last_notification() const;

 protected:
  // Main loop.
  virtual bool do_post(std::function<void()> fn) = 0;  // any thread
  virtual bool do_on_main_thread() const = 0;          // any thread
  virtual bool do_loop_ended() const = 0;              // any thread
  virtual void do_stop_loop() = 0;                     // main thread
  // Main thread: runs `first` (the early links and setup), then the loop until it stops.
  virtual void do_run_loop(const std::function<void()>& first) = 0;
  // The control socket at `path`, serving the test controls of this backend. Main thread, before the loop.
  virtual std::expected<std::unique_ptr<ControlChannel>, std::string> do_serve_controls(
      const std::filesystem::path& path) = 0;
  // Main thread, when the process ends: the last work before `end_process`, and what the new image of a
  // restart must not inherit.
  virtual void do_before_end() {}
  virtual void do_before_exec() {}

  // Windows: builds the window for `attributes` at the resolved `url` (any thread; the backend goes to its
  // main loop when it must) and registers it with `add_window`.
  virtual std::expected<std::shared_ptr<Window>, std::string> do_create_window(WindowAttributes attributes,
                                                                               const std::string& url) = 0;
  // Main thread, at the end: the geometry of a registered window, for the window-state file.
  virtual WindowGeometry do_window_geometry(const Window& window) const = 0;
  // Any thread, after the trace: the event to every page listening.
  virtual void do_emit(const std::string& event, const nlohmann::json& payload) = 0;

  // Main thread, after the model changed: the application menu shows `menu` now.
  virtual void do_show_menu() {}
  // Main thread: the tray icon's backend object (the base keeps its model and writes its trace).
  virtual std::expected<std::shared_ptr<TrayBase>, std::string> do_create_tray(
      const std::string& id, const Image& icon, const std::string& tooltip, std::vector<MenuItem> items) = 0;
  // Any thread, after the trace: the Dock badge and icon.
  virtual void do_set_dock_badge(const std::optional<std::string>& /*text*/) {}
  virtual void do_set_dock_icon(const std::optional<Image>& /*icon*/) {}

  // Dialogs without a preset answer. Any thread but the main one; they block until answered.
  virtual std::optional<std::size_t> do_message_dialog(const MessageDialog& dialog) = 0;
  virtual std::optional<std::filesystem::path> do_pick_dialog(const PickDialog& dialog) = 0;
  // Main thread: closes the dialogs now open as cancelled (`dialogs_closed` is already true).
  virtual void do_close_dialogs() {}
  // Notifications: the new notification's identifier, or why it was not shown.
  virtual std::expected<std::string, std::string> do_notify(const Notification& notification) = 0;
  virtual bool do_notifications_allowed() = 0;
  virtual void do_clear_notifications() {}
  // The opener: false when `target` must not go to it now (the backend says why in the trace); then the
  // hand-over itself, after the trace.
  virtual bool do_may_open(const std::string& /*target*/) { return true; }
  virtual std::expected<void, std::string> do_open(const std::string& target) = 0;
  // Main thread: a later instance's launch, delivered by the base inside the backend's context.
  virtual void do_second_launch(const LaterLaunch& launch);

  // For the backend.
  const Services& services() const { return services_; }
  const LaunchEnvironment& environment() const { return environment_; }
  // Adds a window to the registry and records its creation (`fields`); fails when one with its label exists.
  std::expected<void, std::string> add_window(std::shared_ptr<Window> window, const nlohmann::json& fields);
  // The geometry a new window starts with (the stored one of its label, else its attributes' size).
  WindowGeometry initial_geometry_of(const WindowAttributes& attributes) const;
  // The application menu now (a copy). Any thread.
  std::vector<MenuItem> menu_items() const;
  // The tray icon made by `create_tray`; none before.
  std::shared_ptr<TrayBase> tray() const;

  template <class F>
  F handler(F Handlers::*member) const {
    std::lock_guard lock(handlers_mutex_);
    return handlers_.*member;
  }

 private:
  void run_setup();
  [[noreturn]] void finish();
  std::filesystem::path window_state_file() const;
  void save_window_state();
  std::expected<void, std::string> register_window(std::shared_ptr<Window> window);

  const Services services_;
  const AppConfig config_;
  const LaunchEnvironment environment_;
  const std::unique_ptr<System> system_;
  const UpdaterFactory make_updater_;
  Trace trace_;

  mutable std::mutex handlers_mutex_;
  Handlers handlers_;  // guarded by handlers_mutex_

  // Why a page command of window `label` from a loopback origin at `port` is refused; none when the port's
  // listener is this user's and the window's page, when it is of a loopback origin, committed under the page
  // server's current run.
  std::optional<std::string> page_server_refusal(const std::string& label, std::uint16_t port) const;

  mutable std::mutex registry_mutex_;
  // Guarded by registry_mutex_:
  std::shared_ptr<void> managed_state_;
  std::vector<Capability> capabilities_;
  std::map<std::string, std::shared_ptr<Window>> windows_;
  std::function<std::uint64_t()> page_server_run_;
  // By window label, for a window whose page is of a loopback origin: the run its page committed under.
  std::map<std::string, std::uint64_t> committed_runs_;

  mutable std::mutex model_mutex_;
  // Guarded by model_mutex_:
  std::vector<MenuItem> menu_;
  mutable CachedText menu_text_;  // menu_'s JSON text
  std::shared_ptr<TrayBase> tray_;
  std::optional<std::string> dock_badge_;
  std::deque<std::optional<std::size_t>> message_answers_;
  std::deque<std::optional<std::string>> pick_answers_;
  std::string last_notification_;

  std::unique_ptr<ControlChannel> controls_;  // main thread

  std::atomic<bool> quit_requested_{false};
  std::atomic<bool> dialogs_closed_{false};

  // Main thread only:
  int exit_code_ = 0;
  bool restart_ = false;
  bool terminate_pending_ = false;
};

}  // namespace shell::platform
