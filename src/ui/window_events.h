#pragma once
// The handler of the application's window events.

#include <chrono>

#include "platform/app.h"
#include "state/app_state.h"

namespace shell::ui {

// A close request only hides the window. A gain of focus takes the route remembered with the last
// notification shown and opens it, unless it is "/" or older than NOTICE_ROUTE_MAX_AGE. Other events are
// ignored. Main thread.
void on_main_window_event(platform::App& app, platform::Window& window, platform::WindowEvent& event);

namespace detail {
// The focus hook at the monotonic time `now`.
void open_notice_route(state::AppState& state, std::chrono::steady_clock::time_point now);
}  // namespace detail

}  // namespace shell::ui
