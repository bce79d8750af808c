#include "ui/open_route.h"

#include <mutex>

#include "ui/route.h"
#include "ui/window_control.h"

namespace shell::ui {

void open_route(main::AppState& state, std::string_view route) {
  if (state.page_ready.load()) {
    navigate_main(state, route);
    return;
  }
  {
    std::lock_guard lock(state.pending_route_mutex);
    state.pending_route = sanitize_route(route);
  }
  show_main_window(state.app);
}

void navigate_main(main::AppState& state, std::string_view route) {
  const auto url = core_page_url(state.core ? state.core->port : 0, route);
  if (!url) return;
  if (const auto window = state.app.window(MAIN_WINDOW_LABEL)) {
    (void)window->eval("window.bvLeaving && window.bvLeaving();");
    (void)window->navigate(*url);
  }
  show_main_window(state.app);
}

}  // namespace shell::ui
