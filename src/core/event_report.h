#pragma once
// Reports of the shell's events to the core through its command `event`.

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "state/core_context.h"

namespace shell::core {

// Starts a thread that runs `run_event_command` and returns at once, true; the thread keeps `core` alive and
// counts as a running command (`wait_for_running_commands`) from this call until its log line is written.
// Once the core's `quitting` is set it starts nothing, logs "event <name>: " with COMMAND_REFUSED_AT_STOP and
// returns false: a caller that must not lose the event keeps what it would report. Events reported one after
// the other may reach the core in either order. Any thread; fails by throwing std::system_error when no
// thread can be started.
bool report_event(std::shared_ptr<const state::CoreContext> core, std::string name, nlohmann::json props);

// Runs the core command "event <name> <props as compact JSON with sorted keys>" (label "event", 15 s) and
// logs a failure: "event <name>: <error>" or "event <name>: код <Some(n)|None> <trimmed output>". Blocks.
void run_event_command(const state::CoreContext& core, const std::string& name, const nlohmann::json& props);

}  // namespace shell::core
