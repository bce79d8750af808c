#include "platform/gtk/gtk_app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <future>
#include <iostream>

#include "platform/control/app_ops.h"
#include "platform/control/control_server.h"
#include "platform/gtk/gtk_tray.h"
#include "platform/gtk/gtk_window.h"
#include "platform/menu_json.h"
#include "platform/linux/process_end.h"
#include "platform/window_state.h"
#include "platform/linux/dbus_launcher_entry.h"
#include "platform/linux/login_item.h"
#include "platform/linux/paths.h"
#include "platform/linux/shown_notices.h"
#include "util/timing.h"

namespace shell::platform::gtk {
namespace {

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void drop_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// SIGTERM and SIGINT: the system's terminate request, answered on the main loop.
gboolean on_terminate_signal(gpointer data) {
  static_cast<GtkApp*>(data)->answer_terminate_request();
  return G_SOURCE_CONTINUE;
}

}  // namespace

GtkApp::GtkApp(Services services, AppConfig config, LaunchEnvironment environment)
    : AppBase(std::move(config)),
      services_(std::move(services)),
      environment_(std::move(environment)),
      main_thread_(std::this_thread::get_id()),
      trace_(environment_.trace_file),
      accel_group_(gtk_accel_group_new()) {
  // Clicks on notifications arrive on this (the main) thread's loop.
  notifications_ = std::make_unique<linux::DbusNotifications>(
      this->config().product_name, this->config().identifier,
      linux::shown_notices_file(this->config().identifier),
      [this](const std::string& id, const std::string& token) {
        trace_.record("notify.click", {{"id", id}});
        with_activation({.token = token}, [&] { deliver_notification_click(id); });
      });
}

GtkApp::~GtkApp() = default;

bool GtkApp::post_to_main(std::function<void()> fn) {
  if (stopped_.load()) return false;
  // Idle sources of one priority run in the order they were added: closures keep their posting order.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)), drop_posted);
  return true;
}

void GtkApp::stop_loop() {
  stopped_.store(true);
  if (gtk_main_level() > 0) gtk_main_quit();
}

void GtkApp::run(RunEventHandler handler) {
  set_run_event_handler(std::move(handler));
  if (!environment_.control_socket.empty()) {
    control::add_app_ops(control_ops_, *this);
    add_desktop_ops(control_ops_);
    auto server = control::ControlServer::start(environment_.control_socket, [this](const std::string& line) {
      return control_ops_.handle_line(line);
    });
    if (server)
      control_ = std::move(*server);
    else
      std::cerr << "control socket: " << server.error() << std::endl;
  }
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
  g_unix_signal_add(SIGTERM, on_terminate_signal, this);
  g_unix_signal_add(SIGINT, on_terminate_signal, this);
  // Setup runs first, before anything queued so far; then the loop takes the queue in order.
  if (!environment_.early_urls.empty()) {
    RunEvent opened{.kind = RunEventKind::opened, .urls = environment_.early_urls};
    deliver_run_event(opened);
  }
  run_setup();
  if (!stopped_.load()) gtk_main();
  finish();
}

void GtkApp::finish() {
  stopped_.store(true);
  RunEvent event{.kind = RunEventKind::exit};
  deliver_run_event(event);
  if (const auto file = window_state_file(); !file.empty()) {
    std::map<std::string, WindowGeometry> geometries;
    for (const auto& [label, window] : windows())
      geometries[label] = std::static_pointer_cast<GtkWebWindow>(window)->geometry();
    if (!geometries.empty()) save_window_geometries(file, geometries);
  }
  if (control_) control_->drain(util::scaled(util::CONTROL_DRAIN_WAIT));
  if (tray_) tray_->remove_files();
  linux::end_process({.code = exit_code(), .restart = restart_requested()}, trace_, environment_,
                        config().url_schemes, std::move(single_instance_), [this] { control_.reset(); });
}

std::expected<std::filesystem::path, std::string> GtkApp::app_data_dir() const {
  return linux::app_data_dir(config().identifier);
}

std::filesystem::path GtkApp::window_state_file() const {
  if (services_.window_state_file) return *services_.window_state_file;
  auto data = app_data_dir();
  return data ? *data / ".window-state.json" : std::filesystem::path();
}

void GtkApp::adopt_single_instance(std::unique_ptr<linux::SingleInstanceListener> listener) {
  single_instance_ = std::move(listener);
  auto started = single_instance_->start([this](linux::SecondLaunch launch) {
    return post_to_main([this, launch = std::move(launch)] {
      with_activation({.token = launch.activation_token},
                      [&] { deliver_second_instance(launch.args, launch.cwd); });
    });
  });
  if (!started) std::cerr << "single instance: " << started.error() << std::endl;
}

void GtkApp::emit(const std::string& event, const nlohmann::json& payload) {
  trace_.record("page.event", {{"event", event}, {"payload", payload}});
  on_main([this, event, payload] {
    for (const auto& [label, window] : windows())
      std::static_pointer_cast<GtkWebWindow>(window)->deliver_page_event(event, payload);
  });
}

std::expected<std::shared_ptr<Tray>, std::string> GtkApp::create_tray(const std::string& id,
                                                                      const Image& icon,
                                                                      const std::string& tooltip,
                                                                      std::vector<MenuItem> items) {
  // Setup builds it on the main thread; from another thread the call waits for the main loop.
  auto build = [this, id, icon, tooltip,
                items = std::move(items)]() mutable -> std::expected<std::shared_ptr<GtkTray>, std::string> {
    if (tray_) return std::unexpected("the tray icon exists");
    auto made = GtkTray::create(*this, id, icon, tooltip, std::move(items));
    if (made) tray_ = *made;
    return made;
  };
  std::expected<std::shared_ptr<GtkTray>, std::string> made = std::unexpected("the event loop has ended");
  if (on_main_thread()) {
    made = build();
  } else {
    auto answer = std::make_shared<std::promise<decltype(made)>>();
    auto future = answer->get_future();
    if (!post_to_main([answer, build = std::move(build)]() mutable { answer->set_value(build()); }))
      return std::unexpected(made.error());
    try {
      made = future.get();
    } catch (const std::future_error&) {  // the loop ended before it ran
    }
  }
  if (!made) return std::unexpected(made.error());
  return std::shared_ptr<Tray>(*made);
}

void GtkApp::set_dock_badge(std::optional<std::string> text) {
  trace_.record("dock.badge", {{"text", text ? nlohmann::json(*text) : nlohmann::json(nullptr)}});
  // The launcher-entry count is a number: a badge text that is not one shows no count.
  std::optional<std::int64_t> count;
  if (text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error == std::errc() && end == text->data() + text->size()) count = value;
  }
  (void)linux::send_launcher_count(config().identifier, count);  // failures are ignored, as the shell asks
}

void GtkApp::set_dock_icon(std::optional<Image> icon) {
  trace_.record("dock.icon", {{"icon", icon ? image_json(*icon) : nlohmann::json(nullptr)}});
  on_main([this, icon = std::move(icon)] {
    dock_icon_ = icon;
    for (const auto& [label, window] : windows())
      std::static_pointer_cast<GtkWebWindow>(window)->set_icon(dock_icon_ ? &*dock_icon_ : nullptr);
  });
}

bool GtkApp::notifications_allowed() { return notifications_ && notifications_->available(); }

std::expected<std::string, std::string> GtkApp::notify(const Notification& notification) {
  if (!notifications_) return std::unexpected("no session bus");
  auto id = notifications_->notify(notification.title, notification.body);
  if (id)
    trace_.record("notify.deliver",
                  {{"id", *id}, {"title", notification.title}, {"body", notification.body}});
  return id;
}

void GtkApp::clear_delivered_notifications() {
  trace_.record("notify.clear", nlohmann::json::object());
  if (notifications_) notifications_->close_shown();
}

std::expected<void, std::string> GtkApp::set_login_item(bool enabled) {
  const linux::LoginItem item{config().identifier, config().product_name, environment_.executable,
                              services_.login_item_args};
  auto result = linux::set_autostart(item, enabled);
  if (result) trace_.record("login_item", {{"enabled", enabled}});
  return result;
}

std::expected<bool, std::string> GtkApp::login_item_enabled() const {
  return linux::autostart_enabled(config().identifier);
}

std::expected<void, std::string> GtkApp::open(const std::string& target) {
  if (target.empty() || target.front() == '-') return std::unexpected("refusing to open \"" + target + "\"");
  if (on_main_thread() && !may_hand_over(target)) return std::unexpected("refusing to open \"" + target + "\"");
  trace_.record("open", {{"target", target}});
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
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string text = error != nullptr ? error->message : "no handler";
    g_clear_error(&error);
    return std::unexpected(text);
  }
  return {};
}

}  // namespace shell::platform::gtk
