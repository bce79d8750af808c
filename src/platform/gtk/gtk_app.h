#pragma once
// The desktop backend of the framework layer: the GLib main loop, GTK windows each holding a WebKitGTK web
// view, a menu bar, GTK dialogs and GIO's opener. With BREVANTO_DESKTOP_CONTROL it serves the same control
// socket as the headless backend, plus `eval` and `snapshot`; with BREVANTO_DESKTOP_TRACE it records the
// same platform calls. The menu-bar icon is a StatusNotifierItem (gtk_tray.h), notifications go to the
// desktop's notification service and the Dock badge is the launcher-entry count, both over the session bus;
// the Dock icon is the windows' icon.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/app_base.h"
#include "platform/control/control_ops.h"
#include "platform/gtk/handover_limit.h"
#include "platform/gtk/gtk_activation.h"
#include "platform/launch_environment.h"
#include "platform/trace.h"
#include "platform/linux/dbus_notifications.h"
#include "platform/linux/intent_bus.h"
#include "platform/linux/single_instance.h"

typedef struct _GtkAccelGroup GtkAccelGroup;
typedef struct _WebKitWebContext WebKitWebContext;

namespace shell::platform::control {
class ControlServer;
}

namespace shell::platform::gtk {

class GtkWebWindow;
class GtkTray;

class GtkApp final : public AppBase {
 public:
  GtkApp(Services services, AppConfig config, LaunchEnvironment environment);
  ~GtkApp() override;

  [[noreturn]] void run(RunEventHandler handler) override;
  bool post_to_main(std::function<void()> fn) override;
  bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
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
  bool notifications_allowed() override;
  void clear_delivered_notifications() override;
  std::expected<void, std::string> set_login_item(bool enabled) override;
  std::expected<bool, std::string> login_item_enabled() const override;
  std::expected<void, std::string> open(const std::string& target) override;
  bool reduce_transparency() const override { return environment_.reduce_transparency; }
  bool loop_ended() const override { return stopped_.load(); }

  Trace& trace() { return trace_; }
  void adopt_single_instance(std::unique_ptr<linux::SingleInstanceListener> listener);
  // Main thread: the menu bar's current items, for a window being built or rebuilt.
  const std::vector<MenuItem>& menu_items() const { return menu_; }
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
  // Main thread: runs a web view's navigation filter for one navigation. An address the filter hands to the
  // opener meanwhile goes there only when `by_user` (the user's click or key started the navigation) and
  // the hand-over limit allows it; otherwise `open` refuses it without a word (traced as "open.refused").
  bool decide_navigation(bool by_user, const std::function<bool()>& filter);

 private:
  void stop_loop() override;
  [[noreturn]] void finish();
  std::filesystem::path window_state_file() const;
  void rebuild_menu_bars();
  WebKitWebContext* web_context(bool ephemeral);
  void add_desktop_ops(control::ControlOps& ops);
  // Main thread: false when an address must not go to the opener now (see decide_navigation).
  bool may_hand_over(const std::string& target);

  const Services services_;
  const LaunchEnvironment environment_;
  const std::thread::id main_thread_;
  Trace trace_;
  std::atomic<bool> stopped_{false};

  // Main thread only:
  std::vector<MenuItem> menu_;
  GtkAccelGroup* accel_group_ = nullptr;
  Activation activation_;                    // of the event being handled
  WebKitWebContext* web_context_ = nullptr;  // made with the first window
  std::optional<bool> navigation_by_user_;   // set while a navigation is decided
  HandoverLimit handover_limit_;

  std::shared_ptr<GtkTray> tray_;
  std::optional<Image> dock_icon_;  // the icon of every window; none: the windows' default

  std::unique_ptr<linux::DbusNotifications> notifications_;  // made on the main thread, before the loop
  std::unique_ptr<linux::SingleInstanceListener> single_instance_;
  control::ControlOps control_ops_;  // filled before the control socket serves
  std::unique_ptr<control::ControlServer> control_;
  std::unique_ptr<linux::IntentBus> intent_bus_;  // the intent method on the session bus
};

}  // namespace shell::platform::gtk
