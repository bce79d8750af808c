/*
 * Keeps one window's state in memory under its own mutex. Commands such as show, navigate or
 * set_theme post a task through the app's on_main, capturing shared_from_this so the window
 * outlives the task; the *_now and event methods then change the state on the main loop, write the
 * trace, and report focus, blur and minimize back through post_window_event. state_json, geometry
 * and the getters read the state from any thread.
 */
#include "platform/headless/headless_window.h"

#include <cstdlib>
#include <cstring>

#include "platform/headless/headless_app.h"
#include "platform/menu_json.h"
#include "platform/page_url.h"

namespace shell::platform::headless {

HeadlessWindow::HeadlessWindow(HeadlessApp& app, WindowAttributes attributes, std::string url,
                               WindowGeometry geometry)
    : app_(app),
      label_(attributes.label),
      filter_(std::move(attributes.navigation_filter)),
      url_(std::move(url)),
      title_(attributes.title),
      visible_(attributes.visible),
      theme_(attributes.theme),
      background_(attributes.background),
      geometry_(geometry) {}

std::expected<void, std::string> HeadlessWindow::show() {
  // show and hide only post; the trace and any blurred event come from set_visible_now on the main
  // loop.
  return app_.on_main([self = shared_from_this()] { self->set_visible_now(true); });
}

std::expected<void, std::string> HeadlessWindow::hide() {
  return app_.on_main([self = shared_from_this()] { self->set_visible_now(false); });
}

// Hiding a focused window also drops focus and posts a blurred event; hiding an unfocused one, or
// showing, posts nothing.
void HeadlessWindow::set_visible_now(bool visible) {
  app_.trace().record(visible ? "window.show" : "window.hide", {{"label", label_}});
  bool lost_focus = false;
  {
    std::lock_guard lock(mutex_);
    visible_ = visible;
    if (!visible) lost_focus = std::exchange(focused_, false);
  }
  if (lost_focus) app_.post_window_event(shared_from_this(), WindowEventKind::blurred);
}

std::expected<void, std::string> HeadlessWindow::set_focus() {
  return app_.on_main([self = shared_from_this()] {
    self->app_.trace().record("window.focus", {{"label", self->label_}});
    self->focus_changed(true);
  });
}

std::expected<void, std::string> HeadlessWindow::unminimize() {
  return app_.on_main([self = shared_from_this()] {
    self->app_.trace().record("window.unminimize", {{"label", self->label_}});
    std::lock_guard lock(self->mutex_);
    self->minimized_ = false;
  });
}

// An event is posted only when focus really changes; gaining focus also clears minimized, even
// when already focused.
void HeadlessWindow::focus_changed(bool focused) {
  bool changed;
  {
    std::lock_guard lock(mutex_);
    changed = focused_ != focused;
    focused_ = focused;
    if (focused) minimized_ = false;
  }
  if (changed)
    app_.post_window_event(shared_from_this(), focused ? WindowEventKind::focused : WindowEventKind::blurred);
}

// Minimizing drops focus without a blurred event; only minimized is posted, and it is posted each
// time, even when already minimized.
void HeadlessWindow::minimized_now() {
  {
    std::lock_guard lock(mutex_);
    minimized_ = true;
    focused_ = false;
  }
  app_.post_window_event(shared_from_this(), WindowEventKind::minimized);
}

void HeadlessWindow::close_requested() {
  // When deliver_close_request returns false the window is hidden, which also blurs it if focused.
  if (!app_.deliver_close_request(*this)) set_visible_now(false);
}

bool HeadlessWindow::is_visible() const {
  std::lock_guard lock(mutex_);
  return visible_;
}

bool HeadlessWindow::is_focused() const {
  std::lock_guard lock(mutex_);
  return focused_;
}

bool HeadlessWindow::is_minimized() const {
  std::lock_guard lock(mutex_);
  return minimized_;
}

std::string HeadlessWindow::url() const {
  std::lock_guard lock(mutex_);
  return url_;
}

std::expected<void, std::string> HeadlessWindow::navigate(const std::string& url) {
  return app_.on_main([self = shared_from_this(), url] { self->navigate_now(url); });
}

std::expected<void, std::string> HeadlessWindow::load_fresh(const std::string& url) {
  return app_.on_main([self = shared_from_this(), url] {
    // The cache clear is only recorded, ahead of an ordinary navigation.
    self->app_.trace().record("window.caches_cleared", {{"label", self->label_}});
    self->navigate_now(url);
  });
}

bool HeadlessWindow::navigate_now(const std::string& url) {
  // Relative addresses resolve against the current url, read through the locking getter before the
  // filter runs.
  const std::string target = resolve_page_url(url, this->url());
  // The filter is the shell's code: it runs without our lock, as a web view's policy callback would.
  const bool allowed = !target.empty() && (!filter_ || filter_(target, NavigationTarget::main_frame));
  // An empty resolution is refused and the refusal records the address as given; otherwise the
  // resolved one is recorded.
  if (!allowed) {
    app_.trace().record("window.refused", {{"label", label_}, {"url", target.empty() ? url : target}});
    return false;
  }
  {
    // The url is stored before page_committed and the trace, so url() already returns the new page
    // when they run.
    std::lock_guard lock(mutex_);
    url_ = target;
  }
  app_.page_committed(label_, target);
  app_.trace().record("window.navigate", {{"label", label_}, {"url", target}});
  return true;
}

// Scripts are recorded, never run.
std::expected<void, std::string> HeadlessWindow::eval(const std::string& script) {
  return app_.on_main([self = shared_from_this(), script] {
    self->app_.trace().record("window.eval", {{"label", self->label_}, {"js", script}});
  });
}

std::expected<void, std::string> HeadlessWindow::set_theme(std::optional<Theme> theme) {
  return app_.on_main([self = shared_from_this(), theme] {
    {
      std::lock_guard lock(self->mutex_);
      self->theme_ = theme;
    }
    self->app_.trace().record("window.theme", {{"label", self->label_}, {"theme", theme_json(theme)}});
  });
}

std::expected<void, std::string> HeadlessWindow::set_background(Rgba colour) {
  return app_.on_main([self = shared_from_this(), colour] {
    {
      std::lock_guard lock(self->mutex_);
      self->background_ = colour;
    }
    self->app_.trace().record("window.background", {{"label", self->label_}, {"rgba", rgba_json(colour)}});
  });
}

bool HeadlessWindow::apply_glass_effect() {
  // No translucent material beneath a web view on this system.
  app_.trace().record("window.glass", {{"label", label_}, {"applied", false}});
  return false;
}

Theme HeadlessWindow::system_theme() const {
  // Dark only when the variable is set to exactly dark; unset or any other value, including Dark,
  // gives light.
  const char* theme = std::getenv("BREVANTO_DESKTOP_SYSTEM_THEME");
  return theme != nullptr && std::strcmp(theme, "dark") == 0 ? Theme::dark : Theme::light;
}

// Width and height come from the geometry fixed at creation; nothing here changes it.
nlohmann::json HeadlessWindow::state_json() const {
  std::lock_guard lock(mutex_);
  return {{"label", label_},
          {"url", url_},
          {"title", title_},
          {"visible", visible_},
          {"focused", focused_},
          {"minimized", minimized_},
          {"theme", theme_json(theme_)},
          {"background", rgba_json(background_)},
          {"width", geometry_.width},
          {"height", geometry_.height}};
}

WindowGeometry HeadlessWindow::geometry() const {
  std::lock_guard lock(mutex_);
  return geometry_;
}

}  // namespace shell::platform::headless
