#pragma once
// The one quit path every way of quitting ends in, and the system's terminate request.

#include <memory>

#include "platform/app.h"

namespace shell::state {
struct AppState;
}  // namespace shell::state

namespace shell::main {

// While the migration runs: marks the quit as wanted and shows the quitting note. Otherwise, once per run:
// hides the window and the menu-bar icon and starts the shutdown thread. Returns at once; any thread.
void begin_quit(const std::shared_ptr<state::AppState>& state);

// The shutdown thread: installs a waiting update when allowed, stops the children, allows the exit and posts
// `finish_quit` to the main thread.
void install_update_on_quit(std::shared_ptr<state::AppState> state);

// Answers a deferred terminate request with yes, or exits with status 0. Main thread.
void finish_quit(platform::App& app);

// Routes the system's terminate request to `on_system_quit`; false when it cannot be intercepted. Main
// thread.
bool intercept_system_quit(platform::App& app);

// The terminate request's answer: true for "now" (no state yet, or the children are stopped), else starts the
// quit and answers "later".
bool on_system_quit(platform::App& app);

}  // namespace shell::main
