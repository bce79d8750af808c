#include "ui/open_route.h"

#include <mutex>
#include <utility>

#include "ui/route.h"
#include "ui/window_control.h"

namespace shell::ui {
namespace {

// The page's own hook before the window leaves it; the start-up page has none.
constexpr const char* LEAVING_HOOK = "window.bvLeaving && window.bvLeaving();";

}  // namespace

void open_route(state::AppState& state, std::string_view route) {
  bool kept;
  {
    // `page_ready` is set under this lock once nothing is left pending, so a kept route is always taken.
    std::lock_guard lock(state.pending_route_mutex);
    kept = !state.page_ready.load();
    if (kept) state.pending_route = sanitize_route(route);
  }
  if (kept)
    show_main_window(state.app);
  else
    navigate_main(state, route);
}

void navigate_main(state::AppState& state, std::string_view route) {
  const auto url = core_page_url(state.core ? state.core->port : 0, route);
  if (!url) return;
  if (const auto window = state.app.window(MAIN_WINDOW_LABEL)) {
    (void)window->eval(LEAVING_HOOK);
    (void)window->navigate(*url);
  }
  show_main_window(state.app);
}

void load_main_fresh(state::AppState& state, std::string_view route) {
  const auto url = core_page_url(state.core ? state.core->port : 0, route);
  const auto window = state.app.window(MAIN_WINDOW_LABEL);
  if (!url || !window) return;
  (void)window->eval(LEAVING_HOOK);
  (void)window->load_fresh(*url);
}

std::string open_first_page(state::AppState& state, const std::optional<std::string>& whats_new,
                            bool started_hidden) {
  std::string route;
  if (whats_new) {
    route = *whats_new;
  } else {
    std::lock_guard lock(state.pending_route_mutex);
    route = std::exchange(state.pending_route, std::nullopt).value_or("/");
  }
  if (started_hidden && !state.window_shown) {
    // A login-item start loads the page into the hidden window.
    const auto url = core_page_url(state.core->port, route);
    auto window = state.app.window(MAIN_WINDOW_LABEL);
    if (url && window) (void)window->navigate(*url);
  } else {
    navigate_main(state, route);
  }
  // The page counts as ready only after its first navigation has been asked for, so that no route opened at
  // once can be overtaken by it; routes kept meanwhile are opened after it. Checking for them and setting
  // the flag under one lock leaves no moment in which a route could still be kept and never taken.
  for (;;) {
    std::optional<std::string> late;
    {
      std::lock_guard lock(state.pending_route_mutex);
      if (!whats_new) late = std::exchange(state.pending_route, std::nullopt);
      if (!late) {
        state.page_ready = true;
        return route;
      }
    }
    navigate_main(state, *late);
    route = sanitize_route(*late);
  }
}

}  // namespace shell::ui
