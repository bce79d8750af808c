#include "platform/gtk/gtk_app.h"

#include <gtk/gtk.h>

#include <charconv>
#include <future>
#include <iostream>

#include "platform/gtk/gtk_display_loss.h"
#include "platform/gtk/gtk_tray.h"
#include "platform/gtk/gtk_window.h"
#include "platform/linux/dbus_launcher_entry.h"
#include "platform/linux/shown_notices.h"
#include "platform/linux/terminate_signals.h"

namespace shell::platform::gtk {
namespace {

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void drop_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

GtkApp::GtkApp(Launch launch)
    : AppBase(std::move(launch)),
      main_thread_(std::this_thread::get_id()),
      accel_group_(gtk_accel_group_new()) {
  // Clicks on notifications arrive on this (the main) thread's loop.
  notifications_ = std::make_unique<linux::DbusNotifications>(
      config().product_name, config().identifier, linux::shown_notices_file(config().identifier),
      [this](const std::string& id, const std::string& token) {
        trace().record("notify.click", {{"id", id}});
        with_activation({.token = token}, [&] { deliver_notification_click(id); });
      });
  // Every window and dialog shows the application's icon unless a window has one of its own.
  set_default_window_icon(config().default_window_icon);
  colour_scheme_ = std::make_unique<ColourScheme>([this] {
    for (const auto& window : gtk_windows()) window->system_appearance_changed();
  });
}

GtkApp::~GtkApp() = default;

bool GtkApp::quit_begun() const { return quit_requested() || linux::TerminateSignals::arrived(); }

bool GtkApp::do_post(std::function<void()> fn) {
  if (stopped_.load()) return false;
  // Idle sources of one priority run in the order they were added: closures keep their posting order.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)), drop_posted);
  return true;
}

void GtkApp::do_stop_loop() {
  stopped_.store(true);
  if (gtk_main_level() > 0) gtk_main_quit();
}

void GtkApp::do_run_loop(const std::function<void()>& first) {
  // Intents from the session bus, run as the control socket's `intent` runs them.
  auto intent_bus = linux::IntentBus::start(
      config().identifier,
      [this](const std::string& action,
             const std::optional<std::string>& argument) -> std::expected<std::string, std::string> {
        const auto handler = intent_handler();
        if (!handler) return std::unexpected("no intents here");
        return handler(action, argument ? nlohmann::json(*argument) : nlohmann::json(nullptr));
      });
  if (intent_bus)
    intent_bus_ = std::move(*intent_bus);
  else
    std::cerr << "intents: " << intent_bus.error() << std::endl;
  // The system's terminate request, answered on the main loop. A session bus that goes away raises SIGTERM
  // (GIO's exit-on-close) and ends here too.
  signals_ =
      linux::TerminateSignals::install([this] { post_to_main([this] { answer_terminate_request(); }); });
  watch_display(*this);
  first();
  if (!stopped_.load()) gtk_main();
}

std::expected<std::unique_ptr<ControlChannel>, std::string> GtkApp::do_serve_controls(
    const std::filesystem::path& path) {
  return control::serve_test_controls(path, *this, *this);
}

void GtkApp::do_before_end() {
  if (auto made = std::static_pointer_cast<GtkTray>(tray())) made->remove_files();
}

WindowGeometry GtkApp::do_window_geometry(const Window& window) const {
  return static_cast<const GtkWebWindow&>(window).geometry();
}

void GtkApp::do_second_launch(const LaterLaunch& launch) {
  with_activation({.token = launch.activation_token},
                  [&] { deliver_second_instance(launch.args, launch.cwd); });
}

void GtkApp::do_emit(const std::string& event, const nlohmann::json& payload) {
  on_main([this, event, payload] {
    for (const auto& window : gtk_windows()) window->deliver_page_event(event, payload);
  });
}

std::expected<std::shared_ptr<TrayBase>, std::string> GtkApp::do_create_tray(const std::string& id,
                                                                             const Image& icon,
                                                                             const std::string& tooltip,
                                                                             std::vector<MenuItem> items) {
  // Setup builds it on the main thread; from another thread the call waits for the main loop.
  auto build = [this, id, icon, tooltip,
                items = std::move(items)]() mutable -> std::expected<std::shared_ptr<TrayBase>, std::string> {
    auto made = GtkTray::create(*this, id, icon, tooltip, std::move(items));
    if (!made) return std::unexpected(made.error());
    return std::shared_ptr<TrayBase>(*made);
  };
  std::expected<std::shared_ptr<TrayBase>, std::string> made = std::unexpected("the event loop has ended");
  if (on_main_thread()) return build();
  auto answer = std::make_shared<std::promise<decltype(made)>>();
  auto future = answer->get_future();
  if (!post_to_main([answer, build = std::move(build)]() mutable { answer->set_value(build()); }))
    return made;
  try {
    made = future.get();
  } catch (const std::future_error&) {  // the loop ended before it ran
  }
  return made;
}

void GtkApp::do_set_dock_badge(const std::optional<std::string>& text) {
  // The launcher-entry count is a number: a badge text that is not one shows no count.
  std::optional<std::int64_t> count;
  if (text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error == std::errc() && end == text->data() + text->size()) count = value;
  }
  (void)linux::send_launcher_count(config().identifier, count);  // failures are ignored, as the shell asks
}

void GtkApp::do_set_dock_icon(const std::optional<Image>& icon) {
  dock_icon_ = icon;
  for (const auto& window : gtk_windows()) window->set_icon(dock_icon_ ? &*dock_icon_ : nullptr);
}

bool GtkApp::do_notifications_allowed() { return notifications_ && notifications_->available(); }

std::expected<std::string, std::string> GtkApp::do_notify(const Notification& notification) {
  if (!notifications_) return std::unexpected("no session bus");
  return notifications_->notify(notification.title, notification.body);
}

void GtkApp::do_clear_notifications() {
  if (notifications_) notifications_->close_shown();
}

bool GtkApp::do_may_open(const std::string& target) { return !on_main_thread() || may_hand_over(target); }

std::expected<void, std::string> GtkApp::do_open(const std::string& target) {
  // GIO's default handler for the address (a file or folder as a file: address); never a shell.
  std::string uri = target;
  if (target.front() == '/') {
    GFile* file = g_file_new_for_path(target.c_str());
    char* file_uri = g_file_get_uri(file);
    uri = file_uri;
    g_free(file_uri);
    g_object_unref(file);
  }
  GError* error = nullptr;
  // The program starts with the signal mask this process was started with: the terminate signals held here
  // for WebKit's helpers (terminate_signals.h) would otherwise stay blocked in it, and in all it starts, for
  // life. Set on this thread around the whole launch, not in a child-setup function: the default-handler
  // launch takes none (one would mean redoing GIO's choice of handler, by scheme, file type or portal, and
  // calling GDesktopAppInfo's launch ourselves), while every program GIO starts from this call, through
  // its gio-launch-desktop wrapper or not, inherits the calling thread's mask. (A D-Bus activatable handler
  // is started by the bus, with the bus's mask.)
  const linux::StartedSignalMask started_mask;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string text = error != nullptr ? error->message : "no handler";
    g_clear_error(&error);
    return std::unexpected(text);
  }
  return {};
}

}  // namespace shell::platform::gtk
