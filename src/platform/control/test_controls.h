#pragma once
// The test controls: one interface each backend implements, and the control socket that serves it. Every
// backend answers the same operations with the same replies: the shared ones of `add_app_ops`, the model's
// ("state", "menu", "tray", "dialogs", "notification") over what `AppBase` keeps, the window's ("window",
// "navigate") through this interface, and the backend's own (`add_backend_ops`, e.g. "eval").
//
// Threads: the interface's methods run on the main thread, except `add_backend_ops` (before serving).

#include <expected>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/app_base.h"
#include "platform/control/control_ops.h"
#include "platform/control/window_ops.h"

namespace shell::platform::control {

class TestControls {
 public:
  virtual ~TestControls() = default;

  // The window's picture in the reply of "state".
  virtual nlohmann::json window_state(Window& window) = 0;
  // The window system reports `event` for `window`.
  virtual void window_event(Window& window, WindowEvent event) = 0;
  // Runs the navigation filter on `url` for `window` and loads it when allowed; the filter's answer.
  virtual bool navigate(Window& window, const std::string& url) = 0;
  // The backend's name in the reply of "state"; none: not shown.
  virtual std::optional<std::string> backend_name() const { return std::nullopt; }
  // Adds (or replaces) operations only this backend has.
  virtual void add_backend_ops(ControlOps& /*ops*/) {}
};

// The "menu" operation as every backend answers it: {"id": …} clicks that item of the application menu or
// the tray's menu. Any thread but the main one.
nlohmann::json click_menu_op(AppBase& app, const nlohmann::json& request);

// Serves every operation for `app` and `controls` on a control socket at `path` (both must outlive it).
// Fails when the socket cannot be made.
std::expected<std::unique_ptr<ControlChannel>, std::string> serve_test_controls(
    const std::filesystem::path& path, AppBase& app, TestControls& controls);

}  // namespace shell::platform::control
