#pragma once
// A GTK window holding one WebKitGTK web view (and the application's menu bar). The widgets are touched on
// the main loop only; the `Window` methods post there when called from another thread, and the queries read
// state the main loop keeps up to date.

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/commit_watch.h"
#include "platform/gtk/gtk_activation.h"
#include "platform/window.h"
#include "platform/window_state.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace shell::platform::gtk {

class GtkApp;

class GtkWebWindow final : public Window, public std::enable_shared_from_this<GtkWebWindow> {
 public:
  // Main thread: builds the window (hidden unless `attributes.visible`) that start() loads `url` into.
  GtkWebWindow(GtkApp& app, WebKitWebContext* context, WindowAttributes attributes, std::string url,
               WindowGeometry geometry);
  ~GtkWebWindow() override;
  // Main thread, after the window is owned by a shared pointer: connects the signals and asks the main loop
  // to load the page (unless a navigation comes first).
  void start();

  std::string label() const override { return label_; }
  std::expected<void, std::string> show() override;
  std::expected<void, std::string> hide() override;
  std::expected<void, std::string> set_focus() override;
  std::expected<void, std::string> unminimize() override;
  bool is_visible() const override { return visible_.load(); }
  bool is_focused() const override { return focused_.load(); }
  bool is_minimized() const override { return minimized_.load(); }
  std::string url() const override;
  std::expected<void, std::string> navigate(const std::string& url) override;
  // Empties WebKit's memory and disk caches, then loads `url` (through the filter); an address of the
  // document shown loads that document anew, at the fragment it has moved to.
  std::expected<void, std::string> load_fresh(const std::string& url) override;
  std::expected<void, std::string> eval(const std::string& script) override;
  std::expected<void, std::string> set_theme(std::optional<Theme> theme) override;
  std::expected<void, std::string> set_background(Rgba colour) override;
  bool apply_glass_effect() override;
  // The desktop's colour scheme (ColourScheme). Any thread.
  Theme system_theme() const override;

  // Main thread: the control socket's operations.
  // Runs the navigation filter on `url` (resolved against the page) and loads it when allowed.
  bool navigate_now(const std::string& url);
  // Runs `script` in the page; `done` gets its JSON result or the error text. With `await_result` the script
  // is a function body whose returned value (a promise's too) is the result.
  void evaluate(const std::string& script, bool await_result,
                std::function<void(std::expected<nlohmann::json, std::string>)> done);
  // Writes a PNG of the web view's visible area to `path`.
  void snapshot(const std::string& path, std::function<void(std::expected<void, std::string>)> done);
  // Writes a PNG of the whole window as GTK draws it (menu bar and web view) to `path`.
  std::expected<void, std::string> snapshot_window(const std::string& path);
  // Sets the window's icon from RGBA pixels; none: the default icon (set_default_window_icon).
  void set_icon(const Image* icon);
  // The close button, as the window system would press it.
  void close_requested();
  // Brings the window to the front (showing it), with the time or token of the request that asked for it;
  // without either, with the time of the event being handled.
  void present_now(const Activation& activation);
  // Chooses the predefined item of `role` in the window's menu bar as a click would; false when it has none.
  bool choose_predefined_item(const std::string& role);
  GtkWidget* widget() const { return window_; }
  WebKitWebView* view() const { return view_; }
  void deliver_page_event(const std::string& event, const nlohmann::json& payload);
  // Replaces the menu bar with the application's current menu.
  void rebuild_menu_bar();
  // Main thread: the desktop's colour scheme changed. A window that follows the system takes it at once
  // and tells the shell (WindowEventKind::appearance_changed), which sets its background again.
  void system_appearance_changed();
  nlohmann::json state_json() const;
  WindowGeometry geometry() const;

  // Signal handlers (main thread).
  bool on_delete();
  void on_focus(bool focused);
  void on_window_state(unsigned new_state);
  void on_configure(int x, int y, int width, int height);
  bool on_decide_policy(void* decision, int type);
  void on_load_started();
  void on_load_committed();
  // True when the failure was handled: a load of a loopback origin shows no error page (load_failed event).
  bool on_load_failed(const std::string& uri, const void* error);
  void on_load_finished();
  void on_web_process_terminated(int reason);
  void on_page_call(void* value, void* reply);
  // Logs and traces a download the view did not take.
  void refuse_download(const std::string& uri);

 private:
  void set_visible_now(bool visible);
  // Main thread: GTK's dark variant (and with it the page's colour scheme) for `theme`; none: the desktop's.
  void apply_dark_variant(std::optional<Theme> theme);
  void set_uri(std::string uri);
  // Main thread: the address of the document shown, with the fragment it has moved to since its commit.
  std::string document_uri() const;
  // Main thread: once the first page has loaded (or could not be) and the caches are empty, loads the
  // navigation held back till then.
  void release_held_navigation();
  // Main thread: empties WebKit's memory and disk caches (traced), then calls `then`, whether or not they
  // could be emptied.
  void empty_caches(std::function<void()> then);
  // Main thread: does what the commit watch says of the timer that starts its load again.
  void follow_watch(CommitWatch::Timer timer);
  // Main thread: the watch's wait ran out; its load is started again (through the filter).
  void restart_watched_load();

  GtkApp& app_;
  const std::string label_;
  const NavigationFilter filter_;
  const std::string first_url_;
  // Main thread only:
  GtkWidget* window_ = nullptr;
  GtkWidget* box_ = nullptr;
  GtkWidget* menu_bar_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool first_load_pending_ = false;     // start() asked for the first page, which has not been loaded yet
  bool first_page_shown_ = false;       // the first page has finished loading (or failed)
  bool launch_caches_emptied_ = false;  // the caches left by an earlier launch have been emptied
  std::optional<std::string> held_navigation_;  // the latest navigation asked for before that
  std::string asked_uri_;                       // navigate_now's latest load, until its policy decision
  CommitWatch commit_watch_;
  unsigned commit_timer_ = 0;    // the GLib source of the commit watch's wait; 0 when none
  bool load_committed_ = false;  // the main-frame load now under way has committed
  bool load_replaced_ = false;   // the main-frame load now under way failed, replaced by another

  std::atomic<bool> visible_{false};
  std::atomic<bool> focused_{false};
  std::atomic<bool> minimized_{false};
  mutable std::mutex mutex_;
  // Guarded by mutex_:
  std::string uri_;
  std::string title_;
  std::string watched_;  // the address the commit watch starts again, for the state
  std::optional<Theme> theme_;
  Rgba background_;
  WindowGeometry geometry_;
};

// Main thread: makes `icon` the icon of every window without one of its own (dialogs too). An icon without
// a whole bitmap changes nothing.
void set_default_window_icon(const Image& icon);

}  // namespace shell::platform::gtk
