#pragma once
// Opening a core page in window "main": at once once the core's page is up, else as the first page.

#include <optional>
#include <string>
#include <string_view>

#include "state/app_state.h"

namespace shell::ui {

// With `page_ready` set: `navigate_main`. Otherwise the sanitised route replaces `pending_route` (the
// start-up sequence opens it first) and the window is shown; the flag is read under the lock of
// `pending_route`. Any thread.
void open_route(state::AppState& state, std::string_view route);

// Navigates window "main" to the core's page for the sanitised route (after calling the page's guarded
// window.bvLeaving hook), then shows the window. Does nothing when the address does not parse. Any thread.
void navigate_main(state::AppState& state, std::string_view route);

// Loads the core's page for the sanitised route into window "main" from emptied caches (after calling the
// page's guarded window.bvLeaving hook), leaving the window shown or hidden as it is. Does nothing when the
// address does not parse or the window does not exist. Any thread.
void load_main_fresh(state::AppState& state, std::string_view route);

// The start-up's first navigation and the end of keeping routes: opens `whats_new` when given (a pending
// route then stays pending), else the pending route (taken) or "/", then sets `page_ready`. A route kept by
// `open_route` while this runs is opened after the first page (unless the what's-new page was opened), never
// left pending. With `started_hidden` and the window not yet shown, the first page loads into the hidden
// window. The result is the first page's route. Start-up thread.
std::string open_first_page(state::AppState& state, const std::optional<std::string>& whats_new,
                            bool started_hidden);

}  // namespace shell::ui
