#include "ui/window_events.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "log/log.h"
#include "platform/permissions.h"
#include "prefs/prefs_store.h"
#include "ui/open_route.h"
#include "ui/page_hooks.h"
#include "ui/page_server_watch.h"
#include "ui/window_control.h"
#include "ui/window_theme.h"
#include "util/timing.h"

namespace shell::ui {
namespace detail {

void open_notice_route(state::AppState& state, std::chrono::steady_clock::time_point now) {
  std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>> taken;
  {
    std::lock_guard lock(state.notice_route_mutex);
    taken = std::exchange(state.notice_route, std::nullopt);
  }
  if (!taken || taken->first == "/") return;
  // A stored time in the future counts as stored now.
  const auto age = std::max(now - taken->second, std::chrono::steady_clock::duration::zero());
  if (age > util::scaled(util::NOTICE_ROUTE_MAX_AGE)) return;
  if (state.core)
    log::write_log_line(state.core->data_dir, "notify: окно вперёд после уведомления → " + taken->first);
  open_route(state, taken->first);
}

}  // namespace detail

void on_main_window_event(platform::App& app, platform::Window& window, platform::WindowEvent& event) {
  switch (event.kind) {
    case platform::WindowEventKind::close_requested:
      if (event.prevent_close) event.prevent_close();
      (void)window.hide();
      break;
    case platform::WindowEventKind::focused:
      if (const auto state = state::app_state(app))
        detail::open_notice_route(*state, std::chrono::steady_clock::now());
      break;
    case platform::WindowEventKind::appearance_changed:
      // The background follows the system's appearance as the theme does.
      if (const auto state = state::app_state(app))
        apply_theme(app, prefs::settings_snapshot(state->prefs).theme);
      break;
    case platform::WindowEventKind::load_failed:
      page_load_failed(app, event.url);
      break;
    case platform::WindowEventKind::page_committed:
      if (window.label() != MAIN_WINDOW_LABEL) break;
      // A start-up page that loads after a stage was sent (a slow web process, a reload) shows that stage.
      if (event.url.starts_with(std::string(platform::LOCAL_ORIGIN) + "/")) resend_latest_stage(app);
      main_page_committed(app, event.url);
      break;
    default:
      break;
  }
}

}  // namespace shell::ui
