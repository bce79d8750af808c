#pragma once
// The application handle: the framework layer as the shell sees it. A backend (headless here, GTK later)
// implements it, deriving from `AppBase` (app_base.h) for all that no backend does differently; the rest of
// the shell includes no toolkit header.
//
// What crosses the seam: plain values (the types of types.h, window.h, page_call.h, run_event.h,
// permissions.h, app_config.h and this header: attributes, menu items, images, dialogs, JSON), the `Window`
// and `Tray` handles, and the shell's handlers, which the layer calls back. The shell's own state crosses
// only as the opaque managed state. Headers of the platform include only the standard library, nlohmann
// JSON, `util` and each other, never shell code.
//
// Threads: `run` owns the main thread. Every other method may be called from any thread; UI work is
// forwarded to the main loop. Nothing here hands out toolkit objects.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_config.h"
#include "platform/listener_owner.h"
#include "platform/page_call.h"
#include "platform/permissions.h"
#include "platform/run_event.h"
#include "platform/types.h"
#include "platform/updater.h"
#include "platform/window.h"

namespace shell::platform {

enum class MenuItemKind { normal, check, separator, submenu, predefined };

struct MenuItem {
  std::string id;
  std::string text;
  MenuItemKind kind = MenuItemKind::normal;
  bool enabled = true;
  bool checked = false;
  std::string accelerator;  // e.g. "CmdOrCtrl+R"; empty for none
  std::string role;         // predefined items: "quit", "copy", "paste", "hide", ...
  std::vector<MenuItem> children;
};

// The menu-bar (tray) icon.
class Tray {
 public:
  virtual ~Tray() = default;
  virtual void set_item_text(const std::string& id, const std::string& text) = 0;
  virtual void set_item_enabled(const std::string& id, bool enabled) = 0;
  virtual void set_item_checked(const std::string& id, bool checked) = 0;
  virtual void insert_item(std::size_t position, const MenuItem& item) = 0;
  virtual void remove_item(const std::string& id) = 0;
  virtual void set_icon(const Image& icon) = 0;
  // A template icon is drawn by the system in the menu bar's own colour; only its alpha counts.
  virtual void set_icon_as_template(bool is_template) = 0;
  virtual void set_tooltip(const std::string& text) = 0;
  virtual void set_visible(bool visible) = 0;
};

enum class TrayEventKind { click, enter };

enum class DialogKind { info, warning, error };

struct MessageDialog {
  std::string title;
  std::string text;
  DialogKind kind = DialogKind::info;
  // Custom labels in order; the first is the default. Empty: the dialog's own single OK button, which the
  // system labels in its own language (answer 0).
  std::vector<std::string> buttons;
};

struct PickDialog {
  std::string title;
  bool folder = false;
  std::vector<std::string> extensions;  // files only; empty: any
  std::string filter_name;              // the name the dialog shows for `extensions`
  std::optional<std::filesystem::path> start_dir;
};

struct Notification {
  std::string title;
  std::string body;
};

// Which plug-in services are registered, in order, before the application is built.
struct Services {
  bool single_instance = false;
  std::vector<std::string> login_item_args;  // arguments the login item starts the application with
  bool dialogs = false;
  bool notifications = false;
  std::optional<std::filesystem::path> window_state_file;  // none: the service's default file
  bool updater = false;
};

class App;

using SetupHook = std::function<std::expected<void, std::string>(App&)>;
using RunEventHandler = std::function<void(App&, RunEvent&)>;
using PageCommandHandler = std::function<bool(App&, PageCall)>;
using WindowEventHandler = std::function<void(App&, Window&, WindowEvent&)>;
using MenuHandler = std::function<void(App&, const std::string& id)>;
using TrayHandler = std::function<void(App&, TrayEventKind)>;
using SecondInstanceHandler =
    std::function<void(App&, const std::vector<std::string>& args, const std::string& cwd)>;
// The system's terminate request: true answers "now", false "later" (answer it with `reply_terminate`).
using TerminateHandler = std::function<bool()>;
using NotificationClickHandler = std::function<void(App&, const std::string& notification_id)>;
// An intent run from outside (the control socket, the session bus): the answer text, or why it was not run
// (too many at once). Called on a thread of its own, never the main thread; it may block.
using IntentHandler = std::function<std::expected<std::string, std::string>(const std::string& action,
                                                                            const nlohmann::json& arg)>;

class App {
 public:
  virtual ~App() = default;

  // Runs the event loop on the calling (main) thread; setup runs once when the loop is ready, before the
  // first run event. Never returns: the process ends inside the loop.
  [[noreturn]] virtual void run(RunEventHandler handler) = 0;
  // Queues fn on the main loop; false when the loop no longer accepts work.
  virtual bool post_to_main(std::function<void()> fn) = 0;
  virtual bool on_main_thread() const = 0;
  // Asks the loop to end with this exit status (the run event carries the code).
  virtual void exit(int code) = 0;
  // Ends the loop and starts the application again with the same arguments.
  virtual void restart() = 0;

  // The one managed state (the shell's AppState); empty until setup stores it.
  virtual void set_managed_state(std::shared_ptr<void> state) = 0;
  virtual std::shared_ptr<void> managed_state() const = 0;

  virtual const AppConfig& config() const = 0;
  virtual std::vector<std::string> launch_args() const = 0;  // the program's path first
  virtual std::filesystem::path executable_dir() const = 0;
  virtual std::filesystem::path resource_dir() const = 0;
  virtual std::expected<std::filesystem::path, std::string> app_data_dir() const = 0;

  // Permissions: the capability granted to pages (the check runs in the layer before the handler). A page
  // of a loopback origin ("http://127.0.0.1:<port>") is covered only while `loopback_listener` finds this
  // user's listener alone on its port: another user may bind the port the moment its server ends.
  virtual void add_capability(Capability capability) = 0;
  // Who takes TCP connections to 127.0.0.1 at `port`: nobody, this process's user, or another user; fails,
  // naming the causes, when it cannot be told. The one answer the shell trusts a port by: the page
  // server's confirmation, the port's wait at start-up, the navigation filter and the page-command check
  // all ask it here. Any thread; one small query of the kernel.
  virtual ListenerCheck loopback_listener(std::uint16_t port) const = 0;
  // The run of the page server whose pages a window may trust: `current` gives a number for the server now
  // listening as this user's, 0 while none does. A main-frame load of a loopback origin that commits takes
  // the number current then; a page command of a loopback origin is refused when its window shows such a
  // page committed under another number than the current one (or none is current). Without a source every
  // page counts as current. Set once
  // by setup; `current` is called on any thread and must not block.
  virtual void set_page_server_run(std::function<std::uint64_t()> current) = 0;

  // Windows.
  virtual std::expected<std::shared_ptr<Window>, std::string> create_window(WindowAttributes attributes) = 0;
  virtual std::shared_ptr<Window> window(const std::string& label) const = 0;
  // Emits an event to every page that listens for it.
  virtual void emit(const std::string& event, const nlohmann::json& payload) = 0;

  // Menus, tray, dock.
  virtual void set_menu(std::vector<MenuItem> menu) = 0;
  virtual void set_menu_item_enabled(const std::string& id, bool enabled) = 0;
  virtual void set_menu_item_text(const std::string& id, const std::string& text) = 0;
  virtual std::expected<std::shared_ptr<Tray>, std::string> create_tray(const std::string& id,
                                                                        const Image& icon,
                                                                        const std::string& tooltip,
                                                                        std::vector<MenuItem> items) = 0;
  virtual void set_dock_badge(std::optional<std::string> text) = 0;
  virtual void set_dock_icon(std::optional<Image> icon) = 0;

  // Dialogs: modal; called off the main thread, they block the caller until answered.
  virtual std::optional<std::size_t> message_dialog(const MessageDialog& dialog) = 0;
  virtual std::optional<std::filesystem::path> pick_dialog(const PickDialog& dialog) = 0;
  // Closes every open dialog as if the user had cancelled it, and from then on answers every dialog so at
  // once, without showing it: the process is on its way out. Any thread.
  virtual void close_dialogs() = 0;

  // Notifications: delivered with a new identifier; a click reaches the click handler.
  virtual std::expected<std::string, std::string> notify(const Notification& notification) = 0;
  virtual bool notifications_allowed() = 0;
  // Removes this application's notifications still shown by the system; a backend without a way to list
  // them does nothing.
  virtual void clear_delivered_notifications() {}

  // Login item: the per-user entry that starts the application at login.
  virtual std::expected<void, std::string> set_login_item(bool enabled) = 0;
  virtual std::expected<bool, std::string> login_item_enabled() const = 0;

  // Hands an address, file or folder to the system's default handler without waiting for it; the result is
  // only the error of starting the handler. A target starting with "-" is refused.
  virtual std::expected<void, std::string> open(const std::string& target) = 0;

  // The framework's updater client, made from the configured endpoint and verification key for the bundle
  // this executable runs from (platform/updater.h). Fails when the configuration is unusable.
  virtual std::expected<std::unique_ptr<Updater>, std::string> create_updater() = 0;

  // Reduce-transparency preference of the system.
  virtual bool reduce_transparency() const = 0;

  // Handlers; registered before `run`.
  virtual void set_setup_hook(SetupHook hook) = 0;
  virtual void set_page_command_handler(PageCommandHandler handler) = 0;
  virtual void set_window_event_handler(WindowEventHandler handler) = 0;
  virtual void set_menu_handler(MenuHandler handler) = 0;
  virtual void set_tray_handler(TrayHandler handler) = 0;
  virtual void set_second_instance_handler(SecondInstanceHandler handler) = 0;
  virtual void set_notification_click_handler(NotificationClickHandler handler) = 0;
  virtual void set_intent_handler(IntentHandler handler) = 0;
  // The system's terminate request now reaches `handler`; false when the backend cannot intercept it.
  virtual bool intercept_terminate(TerminateHandler handler) = 0;
  // Answers a terminate request that was answered "later" with yes: the process ends.
  virtual void reply_terminate() = 0;
};

// The program's arguments as main received them (the program's path first); call before `build_app`.
void set_launch_args(int argc, char** argv);

// Implemented by the backend chosen at build time. With `single_instance`, a launch while another instance
// runs hands its arguments to that instance and ends the process with status 0 here; when the hand-over
// fails, it says so on standard error and ends with status 1, never running beside the other instance.
std::expected<std::unique_ptr<App>, std::string> build_app(const Services& services, AppConfig config);

}  // namespace shell::platform
