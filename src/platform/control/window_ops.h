#pragma once
// The control operations on a backend's windows, the same in every backend: "window" (a window-system event:
// close, focus, blur, minimize) and "navigate" (a navigation through the filter). The backend supplies
// what its windows do; the request is read, the window found and the answer given here, on the main loop.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/control/control_ops.h"
#include "platform/window.h"

namespace shell::platform {
class App;
}

namespace shell::platform::control {

enum class WindowEvent { close, focus, blur, minimize };

struct WindowOps {
  // Main thread: the window system reports `event` for `window`.
  std::function<void(Window& window, WindowEvent event)> event;
  // Main thread: runs the navigation filter on `url` for `window` and loads it when allowed; the filter's
  // answer.
  std::function<bool(Window& window, const std::string& url)> navigate;
};

void add_window_ops(ControlOps& ops, App& app, WindowOps window_ops);

}  // namespace shell::platform::control
