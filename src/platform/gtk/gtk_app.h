#pragma once
// The desktop backend of the framework layer: the GLib main loop, GTK windows each holding a WebKitGTK web
// view, a menu bar, GTK dialogs and GIO's opener. With BREVANTO_DESKTOP_CONTROL it serves the same control
// socket as the headless backend, plus `eval` and `snapshot`; with BREVANTO_DESKTOP_TRACE it records the
// same platform calls. The menu-bar icon is a StatusNotifierItem (gtk_tray.h), notifications go to the
// desktop's notification service and the Dock badge is the launcher-entry count, both over the session bus;
// the Dock icon is the windows' icon. Dialogs answer from the preset answers of the test controls while
// there are any.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/app_base.h"
#include "platform/control/test_controls.h"
#include "platform/gtk/gtk_activation.h"
#include "platform/gtk/gtk_colour_scheme.h"
#include "platform/gtk/handover_limit.h"
#include "platform/linux/dbus_notifications.h"
#include "platform/linux/intent_bus.h"

typedef struct _GtkAccelGroup GtkAccelGroup;
typedef struct _GtkDialog GtkDialog;
typedef struct _GtkNativeDialog GtkNativeDialog;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebContext WebKitWebContext;

namespace shell::platform::linux {
class TerminateSignals;
}  // namespace shell::platform::linux

namespace shell::platform::gtk {

class GtkWebWindow;

class GtkApp final : public AppBase, public control::TestControls {
 public:
  explicit GtkApp(Launch launch);
  ~GtkApp() override;

  GtkAccelGroup* accel_group() const { return accel_group_; }
  // Main thread: a menu item was activated in a menu bar or the tray's menu, by an event of time `time`
  // (0: unknown).
  void menu_activated(const std::string& id, std::uint32_t time = 0);
  // Main thread: runs `fn` with `activation` as the one windows present themselves with (set_focus), then
  // restores the one before.
  void with_activation(Activation activation, const std::function<void()>& fn);
  const Activation& activation() const { return activation_; }
  // Every window of this backend, by label.
  std::vector<std::shared_ptr<GtkWebWindow>> gtk_windows() const;
  // Main thread: the Dock icon now set, for a window being built.
  const std::optional<Image>& dock_icon() const { return dock_icon_; }
  // The desktop's colour scheme, for windows that follow the system. Any thread.
  Theme system_theme() const { return colour_scheme_->theme(); }
  // Main thread: the window a dialog belongs to: the focused window, else the first shown one (not
  // minimised); none while no window is shown.
  GtkWindow* dialog_parent() const;
  // Main thread: the application menu now, for a window's menu bar being built.
  using AppBase::menu_items;
  // Main thread: runs a web view's navigation filter for one navigation. An address the filter hands to the
  // opener meanwhile goes there only when `by_user` (the user's click or key started the navigation) and
  // the hand-over limit allows it; otherwise `open` refuses it without a word (traced as "open.refused").
  bool decide_navigation(bool by_user, const std::function<bool()>& filter);

  // True once quitting has begun: a request to quit or exit has come, or a terminate signal has arrived
  // that the main loop may not have answered yet. Any thread.
  bool quit_begun() const;

  // The test controls (gtk_ops.cpp).
  nlohmann::json window_state(Window& window) override;
  void window_event(Window& window, control::WindowEvent event) override;
  bool navigate(Window& window, const std::string& url) override;
  std::optional<std::string> backend_name() const override { return "gtk"; }
  void add_backend_ops(control::ControlOps& ops) override;

 protected:
  bool do_post(std::function<void()> fn) override;
  bool do_on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  bool do_loop_ended() const override { return stopped_.load(); }
  void do_stop_loop() override;
  void do_run_loop(const std::function<void()>& first) override;
  std::expected<std::unique_ptr<ControlChannel>, std::string> do_serve_controls(
      const std::filesystem::path& path) override;
  void do_before_end() override;
  void do_before_exec() override;  // gtk_restart.cpp
  std::expected<std::shared_ptr<Window>, std::string> do_create_window(WindowAttributes attributes,
                                                                       const std::string& url) override;
  WindowGeometry do_window_geometry(const Window& window) const override;
  void do_emit(const std::string& event, const nlohmann::json& payload) override;
  void do_show_menu() override;
  std::expected<std::shared_ptr<TrayBase>, std::string> do_create_tray(const std::string& id,
                                                                       const Image& icon,
                                                                       const std::string& tooltip,
                                                                       std::vector<MenuItem> items) override;
  void do_set_dock_badge(const std::optional<std::string>& text) override;
  void do_set_dock_icon(const std::optional<Image>& icon) override;
  std::optional<std::size_t> do_message_dialog(const MessageDialog& dialog) override;
  std::optional<std::filesystem::path> do_pick_dialog(const PickDialog& dialog) override;
  void do_close_dialogs() override;  // gtk_dialogs.cpp
  std::expected<std::string, std::string> do_notify(const Notification& notification) override;
  bool do_notifications_allowed() override;
  void do_clear_notifications() override;
  bool do_may_open(const std::string& target) override;
  std::expected<void, std::string> do_open(const std::string& target) override;
  void do_second_launch(const LaterLaunch& launch) override;

 private:
  WebKitWebContext* web_context(bool ephemeral);
  // Main thread: false when an address must not go to the opener now (see decide_navigation).
  bool may_hand_over(const std::string& target);

  const std::thread::id main_thread_;
  std::atomic<bool> stopped_{false};

  // Main thread only:
  GtkAccelGroup* accel_group_ = nullptr;
  Activation activation_;                    // of the event being handled
  WebKitWebContext* web_context_ = nullptr;  // made with the first window
  std::optional<bool> navigation_by_user_;   // set while a navigation is decided
  HandoverLimit handover_limit_;
  std::optional<Image> dock_icon_;               // the icon of every window; none: the windows' default
  std::vector<GtkDialog*> open_dialogs_;         // message dialogs running, innermost last
  std::vector<GtkNativeDialog*> open_choosers_;  // file choosers running, innermost last

  std::unique_ptr<linux::DbusNotifications> notifications_;  // made on the main thread, before the loop
  std::unique_ptr<linux::IntentBus> intent_bus_;             // the intent method on the session bus
  std::unique_ptr<ColourScheme> colour_scheme_;              // made on the main thread, before the loop
  std::unique_ptr<linux::TerminateSignals> signals_;         // made on the main thread, before the loop
};

}  // namespace shell::platform::gtk
