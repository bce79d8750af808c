#pragma once
// Opening a core page in window "main": at once once the core's page is up, else as the first page.

#include <string_view>

#include "main/app_state.h"

namespace shell::ui {

// With `page_ready` set: `navigate_main`. Otherwise the sanitised route replaces `pending_route` (the
// start-up sequence opens it first) and the window is shown. Any thread.
void open_route(main::AppState& state, std::string_view route);

// Navigates window "main" to the core's page for the sanitised route (after calling the page's guarded
// window.bvLeaving hook), then shows the window. Does nothing when the address does not parse. Any thread.
void navigate_main(main::AppState& state, std::string_view route);

}  // namespace shell::ui
