#include "main/run_events.h"

namespace shell::main {

void handle_run_event(platform::App&, platform::RunEvent&) {}

void register_window_event_handler(platform::App&) {}

}  // namespace shell::main
