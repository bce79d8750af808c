#pragma once
// The runs of the core's page server ("serve") that pages may trust: a run counts once its listener on the
// core's port is seen to be this user's, and stops counting when its supervisor sees it end.

#include <cstdint>

#include "platform/app.h"
#include "state/core_context.h"

namespace shell::core {

// Confirms the running `serve` as the page server: when `page_server_run` does not yet name the run now
// started and `app.loopback_listener` finds the core's port taken by this user's listener alone, sets
// `page_server_run` to that run (unless the run ended meanwhile) and notifies `wake`. The result is
// `page_server_run` afterwards: 0 while no run is confirmed. Asks once, holding no lock; any thread.
std::uint64_t confirm_page_server(const platform::App& app, state::CoreContext& core);

// The start-up page's retry: `serve` is started again at once (`restart_serve`), the running one ended with
// SIGTERM to its group. Any thread.
void restart_serve_now(state::CoreContext& core);

}  // namespace shell::core
