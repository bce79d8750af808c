#pragma once
// The main web view's navigation filter: the view stays on the embedded start-up page and the core's pages;
// addresses for other programs go to the system.

#include <cstdint>
#include <string>

#include "platform/app.h"

namespace shell::ui {

// True lets the view load `url`. Allowed: the embedded pages' origin (except the path "/retry", which sets
// RETRY_REQUESTED and is refused), http://127.0.0.1:<core_port> with any path while the port's listener is
// this user's (`App::loopback_listener`; refused silently while another user's listens, and refused while
// nobody listens, when it is the main frame's own (`target`) kept for the page server's next run,
// `keep_route_until_page_server`), and "about:blank". Refused and handed to `open_with_system`: any other
// http, https, mailto or message address (its failure is dropped). Refused silently: everything else (file,
// data, javascript, ...). Main thread.
bool allow_navigation(platform::App& app, std::uint16_t core_port, const std::string& url,
                      platform::NavigationTarget target = platform::NavigationTarget::main_frame);

}  // namespace shell::ui
