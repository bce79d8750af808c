#pragma once
// Run events of the event loop.

#include "platform/app.h"

namespace shell::main {

// The event loop's handler of run events. Main thread. At the end of the loop it stops the children and
// then waits, at most STOP_CHILDREN_DEADLINE, for one-shot commands and event reports still running, so
// that none is cut off by the end of the process; one still running then is given up (its command runs on).
void handle_run_event(platform::App& app, platform::RunEvent& event);

// Registers the main window's event handler on the application before it runs.
void register_window_event_handler(platform::App& app);

}  // namespace shell::main
