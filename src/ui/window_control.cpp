/*
 * Shows window "main" and reports whether it is in front, looking the window up by label on every
 * call.
 */
#include "ui/window_control.h"

#include "state/app_state.h"

namespace shell::ui {

void show_main_window(platform::App& app) {
  // This is recorded even when the window itself is absent.
  if (const auto state = state::app_state(app)) state->window_shown.store(true);
  const auto window = app.window(MAIN_WINDOW_LABEL);
  if (!window) return;
  (void)window->show();
  (void)window->unminimize();
  (void)window->set_focus();
}

bool main_window_in_front(platform::App& app) {
  const auto window = app.window(MAIN_WINDOW_LABEL);
  return window && window->is_focused() && window->is_visible() && !window->is_minimized();
}

}  // namespace shell::ui
