#include "platform/gtk/gtk_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <iostream>
#include <memory>
#include <utility>

#include "platform/gtk/gtk_app.h"
#include "platform/gtk/gtk_menu.h"
#include "platform/gtk/gtk_window_background.h"
#include "platform/gtk/page_api.h"
#include "platform/menu_json.h"
#include "platform/page_url.h"
#include "platform/permission_check.h"

namespace shell::platform::gtk {
namespace {

GtkWebWindow* self_of(gpointer data) { return static_cast<GtkWebWindow*>(data); }

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) { return self_of(data)->on_delete(); }
gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  self_of(data)->on_focus(true);
  return FALSE;
}
gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  self_of(data)->on_focus(false);
  return FALSE;
}
gboolean on_state_event(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  self_of(data)->on_window_state(event->new_window_state);
  return FALSE;
}
gboolean on_configure_event(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  self_of(data)->on_configure(event->x, event->y, event->width, event->height);
  return FALSE;
}
gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                   gpointer data) {
  return self_of(data)->on_decide_policy(decision, type);
}
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_STARTED) self_of(data)->on_load_started();
  if (event == WEBKIT_LOAD_COMMITTED) self_of(data)->on_load_committed();
  if (event == WEBKIT_LOAD_FINISHED) self_of(data)->on_load_finished();
}
gboolean on_load_failed_signal(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  return self_of(data)->on_load_failed(uri == nullptr ? "" : uri, error);
}
void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  self_of(data)->on_web_process_terminated(reason);
}
gboolean on_script_call(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                        gpointer data) {
  self_of(data)->on_page_call(value, reply);
  return TRUE;
}

GdkRGBA to_gdk(Rgba c) { return {c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0}; }

WebKitUserContentManager* content_manager(const std::vector<std::string>& page_scripts) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  auto add = [manager](const std::string& source, const char* world) {
    WebKitUserScript* script =
        world == nullptr
            ? webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
            : webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr,
                                               nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  };
  add(page_global_script(), nullptr);
  add(bridge_script(), BRIDGE_WORLD);
  for (const auto& source : page_scripts) add(source, nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, BRIDGE_WORLD, BRIDGE_WORLD);
  return manager;
}

}  // namespace

GtkWebWindow::GtkWebWindow(GtkApp& app, WebKitWebContext* context, WindowAttributes attributes,
                           std::string url, WindowGeometry geometry)
    : app_(app),
      label_(attributes.label),
      filter_(std::move(attributes.navigation_filter)),
      first_url_(std::move(url)),
      title_(attributes.title),
      theme_(attributes.theme),
      background_(attributes.background),
      geometry_(geometry) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(window_);
  // Where the web view has not drawn yet, the window shows the view's colour, never the GTK theme's.
  set_window_background(window_, attributes.background);
  gtk_window_set_title(GTK_WINDOW(window_), attributes.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(geometry.width),
                              static_cast<int>(geometry.height));
  if (geometry.x != 0 || geometry.y != 0)
    gtk_window_move(GTK_WINDOW(window_), static_cast<int>(geometry.x), static_cast<int>(geometry.y));
  if (geometry.maximized) gtk_window_maximize(GTK_WINDOW(window_));
  if (attributes.min_width > 0 && attributes.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(attributes.min_width);
    hints.min_height = static_cast<int>(attributes.min_height);
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_add_accel_group(GTK_WINDOW(window_), app_.accel_group());
  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), box_);
  WebKitUserContentManager* manager = content_manager(attributes.page_scripts);
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager, nullptr));
  g_object_unref(manager);
  // Back and Forward load their page again rather than restore a document kept in memory: a document of an
  // earlier run of the core's page server must never come back and commit under the next one.
  webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(view_), FALSE);
  const GdkRGBA colour = to_gdk(attributes.background);
  webkit_web_view_set_background_color(view_, &colour);
  gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_widget_show_all(box_);
}

GtkWebWindow::~GtkWebWindow() {
  // Windows live as long as the process; a window dropped before the loop ends goes with its widgets.
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
    gtk_widget_destroy(window_);
    g_object_unref(window_);
  }
}

void GtkWebWindow::start() {
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state_event), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure_event), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed_signal), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
  g_signal_connect(webkit_web_view_get_user_content_manager(view_),
                   (std::string("script-message-with-reply-received::") + BRIDGE_WORLD).c_str(),
                   G_CALLBACK(on_script_call), this);
  rebuild_menu_bar();
  if (const auto& icon = app_.dock_icon()) set_icon(&*icon);
  set_uri(first_url_);
  // Loading starts the web process, which keeps the main thread a while: the first page loads once the main
  // loop runs, so that what the caller does after building the window is not held up by it. Navigations
  // asked for meanwhile wait for it (navigate_now).
  first_load_pending_ = true;
  app_.post_to_main([weak = weak_from_this()] {
    if (const auto self = weak.lock()) {
      self->first_load_pending_ = false;
      webkit_web_view_load_uri(self->view_, self->first_url_.c_str());
      // A persistent store keeps a disk cache across launches: no page of this launch loads from it.
      self->empty_caches([self] {
        self->launch_caches_emptied_ = true;
        self->release_held_navigation();
      });
    }
  });
}

std::expected<void, std::string> GtkWebWindow::show() {
  return app_.on_main([self = shared_from_this()] { self->set_visible_now(true); });
}

std::expected<void, std::string> GtkWebWindow::hide() {
  return app_.on_main([self = shared_from_this()] { self->set_visible_now(false); });
}

void GtkWebWindow::set_visible_now(bool visible) {
  app_.trace().record(visible ? "window.show" : "window.hide", {{"label", label_}});
  visible_.store(visible);
  if (visible) {
    gtk_widget_show(window_);
  } else {
    gtk_widget_hide(window_);
    if (focused_.exchange(false)) app_.post_window_event(shared_from_this(), WindowEventKind::blurred);
  }
}

std::expected<void, std::string> GtkWebWindow::set_focus() {
  // Called on the main thread while the app hands over an activation (a click, a second launch), the
  // activation lets the window system raise the window instead of only marking it.
  return app_.on_main([self = shared_from_this()] { self->present_now(self->app_.activation()); });
}

void GtkWebWindow::present_now(const Activation& activation) {
  std::uint32_t time = activation.time != 0 ? activation.time : startup_id_time(activation.token);
  if (time == 0) time = gtk_get_current_event_time();
  app_.trace().record("window.focus", {{"label", label_}, {"time", time}, {"token", activation.token}});
  // On X11 the token becomes the window's startup id (and its user time); GTK hands it to the compositor's
  // activation on Wayland.
  if (!activation.token.empty()) gtk_window_set_startup_id(GTK_WINDOW(window_), activation.token.c_str());
  gtk_window_present_with_time(GTK_WINDOW(window_), time);
}

bool GtkWebWindow::choose_predefined_item(const std::string& role) {
  GtkWidget* item = find_predefined_item(menu_bar_, role);
  if (item == nullptr) return false;
  gtk_menu_item_activate(GTK_MENU_ITEM(item));
  return true;
}

std::expected<void, std::string> GtkWebWindow::unminimize() {
  return app_.on_main([self = shared_from_this()] {
    self->app_.trace().record("window.unminimize", {{"label", self->label_}});
    gtk_window_deiconify(GTK_WINDOW(self->window_));
    self->minimized_.store(false);
  });
}

std::string GtkWebWindow::url() const {
  std::lock_guard lock(mutex_);
  return uri_;
}

void GtkWebWindow::set_uri(std::string uri) {
  std::lock_guard lock(mutex_);
  uri_ = std::move(uri);
}

std::expected<void, std::string> GtkWebWindow::eval(const std::string& script) {
  auto run = [self = shared_from_this(), script] {
    self->app_.trace().record("window.eval", {{"label", self->label_}, {"js", script}});
    webkit_web_view_evaluate_javascript(self->view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  };
  // A script would start the web process at once: before the first page's load it waits behind it, as a
  // script from another thread does.
  if (app_.on_main_thread() && first_load_pending_) {
    if (!app_.post_to_main(std::move(run))) return std::unexpected("the event loop has ended");
    return {};
  }
  return app_.on_main(std::move(run));
}

void GtkWebWindow::deliver_page_event(const std::string& event, const nlohmann::json& payload) {
  const std::string script = page_event_script(event, payload);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

std::expected<void, std::string> GtkWebWindow::set_theme(std::optional<Theme> theme) {
  return app_.on_main([self = shared_from_this(), theme] {
    {
      std::lock_guard lock(self->mutex_);
      self->theme_ = theme;
    }
    self->apply_dark_variant(theme);
    self->app_.trace().record("window.theme", {{"label", self->label_}, {"theme", theme_json(theme)}});
  });
}

void GtkWebWindow::apply_dark_variant(std::optional<Theme> theme) {
  // GTK 3 has one dark-variant switch for the whole application; the page's colour scheme follows it.
  // Setting it reloads the whole GTK theme, even to the value it has: only a change is set.
  GtkSettings* settings = gtk_settings_get_default();
  gboolean dark_now = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark_now, nullptr);
  const gboolean dark = theme.value_or(app_.system_theme()) == Theme::dark;
  if (dark != dark_now) g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

void GtkWebWindow::system_appearance_changed() {
  std::optional<Theme> theme;
  {
    std::lock_guard lock(mutex_);
    theme = theme_;
  }
  if (theme) return;
  apply_dark_variant(std::nullopt);
  app_.post_window_event(shared_from_this(), WindowEventKind::appearance_changed);
}

std::expected<void, std::string> GtkWebWindow::set_background(Rgba colour) {
  return app_.on_main([self = shared_from_this(), colour] {
    {
      std::lock_guard lock(self->mutex_);
      self->background_ = colour;
    }
    const GdkRGBA rgba = to_gdk(colour);
    webkit_web_view_set_background_color(self->view_, &rgba);
    set_window_background(self->window_, colour);
    self->app_.trace().record("window.background", {{"label", self->label_}, {"rgba", rgba_json(colour)}});
  });
}

bool GtkWebWindow::apply_glass_effect() {
  // GTK offers no translucent material beneath a web view.
  app_.trace().record("window.glass", {{"label", label_}, {"applied", false}});
  return false;
}

Theme GtkWebWindow::system_theme() const { return app_.system_theme(); }

void GtkWebWindow::close_requested() {
  if (!on_delete()) set_visible_now(false);
}

bool GtkWebWindow::on_delete() {
  // The window is never destroyed: without a handler that keeps it, a close only hides it.
  if (!app_.deliver_close_request(*this)) set_visible_now(false);
  return true;
}

void GtkWebWindow::on_focus(bool focused) {
  if (focused_.exchange(focused) != focused)
    app_.post_window_event(shared_from_this(), focused ? WindowEventKind::focused : WindowEventKind::blurred);
}

void GtkWebWindow::on_window_state(unsigned new_state) {
  const bool iconified = (new_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  {
    std::lock_guard lock(mutex_);
    geometry_.maximized = (new_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    geometry_.fullscreen = (new_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  }
  if (minimized_.exchange(iconified) != iconified && iconified)
    app_.post_window_event(shared_from_this(), WindowEventKind::minimized);
}

void GtkWebWindow::on_configure(int x, int y, int width, int height) {
  std::lock_guard lock(mutex_);
  if (geometry_.maximized || geometry_.fullscreen) return;
  geometry_.x = x;
  geometry_.y = y;
  geometry_.width = width;
  geometry_.height = height;
}

void GtkWebWindow::on_web_process_terminated(int reason) {
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                         : "was terminated";
  // Ctrl-C in a terminal signals WebKit's helper processes together with the shell: a web process that ends
  // once quitting has begun ended with the application, and is left ended.
  const bool reload = !app_.quit_begun();
  app_.trace().record("window.web_process_ended", {{"label", label_}, {"reason", why}, {"reload", reload}});
  if (!reload) return;
  std::cerr << "web view " << label_ << ": the web process " << why << "; reloading " << url() << std::endl;
  if (!first_page_shown_ || !loopback_origin_port(url())) {
    // No core page was shown yet: the first page shows again first, and a core page under way follows it.
    if (commit_watch_.watching() && !held_navigation_) held_navigation_ = commit_watch_.target();
    follow_watch(commit_watch_.stop());
    first_page_shown_ = false;
    webkit_web_view_load_uri(view_, first_url_.c_str());
  } else if (commit_watch_.watching()) {
    // A load under way is started again, rather than the page it was leaving.
    navigate_now(commit_watch_.target());
  } else {
    webkit_web_view_reload(view_);
  }
}

void GtkWebWindow::rebuild_menu_bar() {
  if (menu_bar_ != nullptr) gtk_widget_destroy(menu_bar_);
  menu_bar_ = nullptr;
  const auto items = app_.menu_items();
  if (items.empty()) return;
  menu_bar_ = build_menu_bar(app_, *this, items);
  gtk_box_pack_start(GTK_BOX(box_), menu_bar_, FALSE, FALSE, 0);
  gtk_widget_show_all(menu_bar_);
}

nlohmann::json GtkWebWindow::state_json() const {
  std::lock_guard lock(mutex_);
  return {{"label", label_},
          {"url", uri_},
          {"title", title_},
          {"load_watch", watched_},
          {"visible", visible_.load()},
          {"focused", focused_.load()},
          {"minimized", minimized_.load()},
          {"maximized", geometry_.maximized},
          {"fullscreen", geometry_.fullscreen},
          {"theme", theme_json(theme_)},
          {"background", rgba_json(background_)},
          {"width", geometry_.width},
          {"height", geometry_.height}};
}

WindowGeometry GtkWebWindow::geometry() const {
  std::lock_guard lock(mutex_);
  return geometry_;
}

}  // namespace shell::platform::gtk
