#pragma once
// A window of the in-memory model. Changes run on the main loop (posted when called from another thread);
// queries read the current state from any thread.

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/window.h"
#include "platform/window_state.h"

namespace shell::platform::headless {

class HeadlessApp;

class HeadlessWindow final : public Window, public std::enable_shared_from_this<HeadlessWindow> {
 public:
  HeadlessWindow(HeadlessApp& app, WindowAttributes attributes, std::string url, WindowGeometry geometry);

  std::string label() const override { return label_; }
  std::expected<void, std::string> show() override;
  std::expected<void, std::string> hide() override;
  std::expected<void, std::string> set_focus() override;
  std::expected<void, std::string> unminimize() override;
  bool is_visible() const override;
  bool is_focused() const override;
  bool is_minimized() const override;
  std::string url() const override;
  std::expected<void, std::string> navigate(const std::string& url) override;
  // Traces "window.caches_cleared" (the in-memory view keeps nothing), then navigates.
  std::expected<void, std::string> load_fresh(const std::string& url) override;
  std::expected<void, std::string> eval(const std::string& script) override;
  std::expected<void, std::string> set_theme(std::optional<Theme> theme) override;
  std::expected<void, std::string> set_background(Rgba colour) override;
  bool apply_glass_effect() override;
  Theme system_theme() const override;

  // Main thread: runs the navigation filter on `url` (resolved against the current page) and, when it lets
  // the navigation through, moves the page there. The result is the filter's answer.
  bool navigate_now(const std::string& url);
  // Main thread: what the window system reports, with the matching window event.
  void focus_changed(bool focused);
  void minimized_now();
  // Main thread: a close request; hides the window unless the handler prevented the close.
  void close_requested();
  nlohmann::json state_json() const;
  WindowGeometry geometry() const;

 private:
  void set_visible_now(bool visible);

  HeadlessApp& app_;
  const std::string label_;
  const NavigationFilter filter_;
  mutable std::mutex mutex_;
  // Guarded by mutex_:
  std::string url_;
  std::string title_;
  bool visible_ = false;
  bool focused_ = false;
  bool minimized_ = false;
  std::optional<Theme> theme_;
  Rgba background_;
  WindowGeometry geometry_;
};

}  // namespace shell::platform::headless
