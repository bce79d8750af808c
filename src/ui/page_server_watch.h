#pragma once
// The main window across restarts of the core's page server: a route asked for while nobody listened, a page
// whose load failed and a page whose server has ended are loaded once a run of this user's server listens.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "state/app_state.h"
#include "util/clock.h"

namespace shell::ui {

// Thread body, started just after the first page (`first_route`) was asked for (`shown`: the run it was
// asked of). Until a core page is shown in window "main" and while none has been for PORT_WAIT (scaled, at
// least the test floor), then shows the port's error stage with its retry once and keeps the first page's
// route for the page server's next run. While no run of `serve` is confirmed as the page server, asks every
// PORT_POLL_STEP (scaled) whether the running one listens as this user's (`confirm_page_server`); each time a
// run other than `shown` is confirmed, calls `page_server_back`. A route kept while a run was confirmed (a
// failed load) is opened again once per run. The retry button starts `serve` again. Sleeps on the core's
// `wake` otherwise; returns when quitting.
void watch_page_server(std::shared_ptr<state::AppState> state, std::uint64_t shown, std::string first_route,
                       util::Clock& clock);

// A new run of the page server listens: on the main loop, loads into window "main", from emptied caches and
// leaving the window shown or hidden as it is, the route kept for it (`page_server_route`, taken), else the
// core's page the window shows, or, when it shows none yet, the first page's route (which keeps its place
// ahead of the home route). Any thread.
void page_server_back(std::shared_ptr<state::AppState> state, std::string first_route);

// The navigation filter met a main-frame address of the core's origin while nobody listens on its port:
// keeps its route (the address without the origin) as `page_server_route` for `page_server_back`, replacing
// any earlier one. Does nothing before setup has stored the state. Main thread.
void keep_route_until_page_server(platform::App& app, const std::string& url);

// Window "main" committed a load of `url`: a core page the user went to meanwhile replaces any route kept for
// the page server's next run, which is dropped. Main thread.
void main_page_committed(platform::App& app, const std::string& url);

// A load of `url` into window "main" failed (the view shows no error page): an address of the core's origin
// is kept as with `keep_route_until_page_server`; before any core page was shown the start-up page shows the
// port's error stage with its retry, the window staying shown or hidden as it is (only the first page's
// deadline of `watch_page_server` shows it), and the watcher is woken. Main thread.
void page_load_failed(platform::App& app, const std::string& url);

// After the first page: the route kept for the page server's next run, taken; none when none is kept.
// "Обновить" loads it in place of the page shown. Any thread.
std::optional<std::string> take_kept_route(state::AppState& state);

// True when `url` is an address of the core's pages at `port`. Pure.
bool is_core_page(const std::string& url, std::uint16_t port);

}  // namespace shell::ui
