#pragma once
// The system.json writer: battery and memory figures for the core, in the data directory, every
// SYSTEM_JSON_INTERVAL.

#include <filesystem>
#include <memory>

#include "state/app_state.h"
#include "state/monitor_state.h"
#include "util/clock.h"

namespace shell::resources {

// One round: `sample_system`, then the snapshot written to `data_dir`/system.json.tmp and renamed over
// system.json (compact, keys sorted, `at` = now in Unix seconds). Errors are ignored: no log, no retry.
void write_system_json_once(state::MonitorState& monitor, const std::filesystem::path& data_dir);

// The writer thread's body: one round at once, then one per SYSTEM_JSON_INTERVAL, until `quitting` is seen
// (the pause, on `clock`, ends early when it is raised).
void write_system_json(std::shared_ptr<state::AppState> state, util::Clock& clock);

// Starts the writer on a thread of its own, pausing on `clock` (which outlives it); called once by setup.
void start_system_json_writer(std::shared_ptr<state::AppState> state, util::Clock& clock);

}  // namespace shell::resources
