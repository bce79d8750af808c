#include "ui/page_server_watch.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

#include "core/page_server.h"
#include "ui/open_route.h"
#include "ui/page_hooks.h"
#include "ui/route.h"
#include "ui/serve_retry.h"
#include "ui/window_control.h"
#include "util/timing.h"

namespace shell::ui {
namespace {

// Raised with every route kept for the page server (and the watcher's `wake` notified), so that a watcher
// sleeping out a confirmed run looks at it; the watcher lowers it when it looks.
std::atomic<bool> route_kept{false};

// "http://127.0.0.1:<port>/a?b#c" → "/a?b#c"; an address of the origin alone gives "/".
std::string route_of(const std::string& url) {
  constexpr std::string_view SCHEME = "http://";
  const auto start = url.find_first_of("/?#", SCHEME.size());
  if (start == std::string::npos) return "/";
  const std::string rest = url.substr(start);
  return sanitize_route(rest.starts_with('/') ? rest : "/" + rest);
}

bool shows_core_page(state::AppState& state) {
  const auto window = state.app.window(MAIN_WINDOW_LABEL);
  return window && is_core_page(window->url(), state.core->port);
}

bool has_kept_route(state::AppState& state) {
  std::lock_guard lock(state.pending_route_mutex);
  return state.page_server_route.has_value();
}

void keep_route(state::AppState& state, std::string route) {
  {
    std::lock_guard lock(state.pending_route_mutex);
    state.page_server_route = std::move(route);
  }
  route_kept = true;
  if (state.core) state.core->wake.notify();
}

// What the watcher has done so far.
struct Watch {
  std::uint64_t shown;        // the run whose pages the window was last given
  std::string first_route;    // the first page's route
  std::uint64_t retried = 0;  // the run for which a kept route was last tried again
  bool first_shown = false;   // a core page has been shown
  bool error_shown = false;   // the error stage for a first page that never came
  std::chrono::steady_clock::time_point first_deadline;
};

// One look at the page server and the window; true when something was done, so that the caller looks again
// at once.
bool look_once(const std::shared_ptr<state::AppState>& state, Watch& watch, util::Clock& clock) {
  auto& core = *state->core;
  route_kept = false;
  (void)take_retry(*state);
  watch.first_shown = watch.first_shown || shows_core_page(*state);
  if (!watch.first_shown && !watch.error_shown && clock.now() >= watch.first_deadline) {
    watch.error_shown = true;
    show_port_error_stage(state->app);
    // The first page gave up: the retry's run of `serve` opens it (not this run, which never showed it).
    watch.retried = core.page_server_run.load();
    keep_route(*state, watch.first_route);
  }
  const std::uint64_t run = core::confirm_page_server(state->app, core);
  if (run != 0 && run != watch.shown) {
    watch.shown = watch.retried = run;
    page_server_back(state, watch.first_route);
    return true;
  }
  if (run != 0 && watch.retried != run && has_kept_route(*state)) {
    watch.retried = run;
    page_server_back(state, watch.first_route);
    return true;
  }
  return false;
}

}  // namespace

bool is_core_page(const std::string& url, std::uint16_t port) {
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  return url == origin || url.starts_with(origin + "/") || url.starts_with(origin + "?") ||
         url.starts_with(origin + "#");
}

void watch_page_server(std::shared_ptr<state::AppState> state, std::uint64_t shown, std::string first_route,
                       util::Clock& clock) {
  auto& core = *state->core;
  Watch watch{.shown = shown,
              .first_route = std::move(first_route),
              .first_deadline = clock.now() + util::scaled_timeout(util::PORT_WAIT)};
  while (!core.quitting.load()) {
    const std::uint64_t run = core.page_server_run.load();
    if (look_once(state, watch, clock)) continue;
    // Looked at again after a step while something may change without a wake-up (a listener, the first
    // page, the retry button, a kept route); otherwise when the run ends or another is confirmed.
    const bool settled = run != 0 && watch.first_shown && !has_kept_route(*state);
    const auto step = settled ? util::CHILD_LONG_RUN : util::scaled(util::PORT_POLL_STEP);
    core.wake.wait_until(
        clock.now() + step,
        [&] { return core.quitting.load() || core.page_server_run.load() != run || route_kept.load(); },
        clock);
  }
}

void page_server_back(std::shared_ptr<state::AppState> state, std::string first_route) {
  state->app.post_to_main([state, first_route = std::move(first_route)] {
    std::optional<std::string> kept;
    {
      std::lock_guard lock(state->pending_route_mutex);
      kept = std::exchange(state->page_server_route, std::nullopt);
    }
    // The window stays shown or hidden: the user asked for no page here (a route asked for showed it then).
    const auto window = state->app.window(MAIN_WINDOW_LABEL);
    if (kept)
      load_main_fresh(*state, *kept);
    else if (window && is_core_page(window->url(), state->core->port))
      (void)window->load_fresh(window->url());
    else
      load_main_fresh(*state, first_route);
  });
}

void keep_route_until_page_server(platform::App& app, const std::string& url) {
  if (const auto state = state::app_state(app)) keep_route(*state, route_of(url));
}

void main_page_committed(platform::App& app, const std::string& url) {
  const auto state = state::app_state(app);
  if (!state || !state->core || !is_core_page(url, state->core->port)) return;
  std::lock_guard lock(state->pending_route_mutex);
  state->page_server_route.reset();
}

std::optional<std::string> take_kept_route(state::AppState& state) {
  std::lock_guard lock(state.pending_route_mutex);
  if (!state.page_ready.load()) return std::nullopt;
  return std::exchange(state.page_server_route, std::nullopt);
}

void page_load_failed(platform::App& app, const std::string& url) {
  const auto state = state::app_state(app);
  if (!state || !state->core || !is_core_page(url, state->core->port)) return;
  keep_route_until_page_server(app, url);
  // The start-up page shows the error, but the window is not shown for it: the next run of `serve` may be
  // on its way (a login start stays hidden). Only the first page's own deadline (watch_page_server) shows it.
  if (!shows_core_page(*state)) send_port_error_stage(app);
}

}  // namespace shell::ui
