#pragma once
// Run events of the event loop.

#include "platform/app.h"

namespace shell::main {

// The event loop's handler of run events. Main thread.
void handle_run_event(platform::App& app, platform::RunEvent& event);

// Registers the main window's event handler on the application before it runs.
void register_window_event_handler(platform::App& app);

}  // namespace shell::main
