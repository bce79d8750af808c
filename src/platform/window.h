#pragma once
// The window "main" with its web view, as the shell sees it. Every method may be called from any thread: the
// backend forwards it to the main loop. Failures carry the backend's error text.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace shell::platform {

// What a navigation would replace: the window's page (its main frame's own navigations, the shell's too), or
// nothing of it (a frame inside the page, a new window).
enum class NavigationTarget { main_frame, other };

// Decides a navigation of the window's page or of what it opens: true lets it happen. Called on the main
// thread.
using NavigationFilter = std::function<bool(const std::string& url, NavigationTarget target)>;

struct WindowAttributes {
  std::string label;
  std::string url;  // an address, or an embedded page path such as "index.html"
  std::string title;
  double width = 0, height = 0;
  double min_width = 0, min_height = 0;
  bool visible = false;
  bool overlay_title_bar = false;  // transparent title bar, content under it, title text hidden
  std::optional<Theme> theme;      // none: follow the system
  Rgba background;
  bool transparent = false;
  NavigationFilter navigation_filter;
  std::vector<std::string> page_scripts;  // run in every page before its own scripts, in order
  bool ephemeral_data = false;            // keep no cookies, storage or caches between runs
};

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  virtual std::expected<void, std::string> show() = 0;
  virtual std::expected<void, std::string> hide() = 0;
  virtual std::expected<void, std::string> set_focus() = 0;
  virtual std::expected<void, std::string> unminimize() = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_minimized() const = 0;
  // The address of the page now shown (after the navigation filter let it through).
  virtual std::string url() const = 0;
  virtual std::expected<void, std::string> navigate(const std::string& url) = 0;
  // Empties what the view keeps of earlier loads (cached answers of any kind), then navigates to `url`
  // (through the filter), so that nothing of an earlier server's answers is shown. Any thread.
  virtual std::expected<void, std::string> load_fresh(const std::string& url) = 0;
  virtual std::expected<void, std::string> eval(const std::string& script) = 0;
  virtual std::expected<void, std::string> set_theme(std::optional<Theme> theme) = 0;
  virtual std::expected<void, std::string> set_background(Rgba colour) = 0;
  // The system's translucent look beneath the page; false when it cannot be applied.
  virtual bool apply_glass_effect() = 0;
  // The system's current appearance, used where the theme is "follow the system".
  virtual Theme system_theme() const = 0;
};

// Window events the shell listens to. appearance_changed: the system's appearance changed while the window
// follows it (theme none).
// load_failed: a load of the page's main frame failed (not one cancelled by another navigation); the view
// shows no error page of its own and keeps what it showed.
// page_committed: the main frame committed a load: the new document is the page's from now on, though its
// own scripts may not have run yet.
enum class WindowEventKind {
  close_requested,
  focused,
  blurred,
  minimized,
  appearance_changed,
  load_failed,
  page_committed
};

struct WindowEvent {
  WindowEventKind kind;
  // Only for close_requested: keeps the window open.
  std::function<void()> prevent_close;
  // Only for load_failed and page_committed: the address that failed to load, or that committed.
  std::string url;
};

}  // namespace shell::platform
