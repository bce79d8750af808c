#pragma once
// The system.json writer: battery and memory figures for the core, in the data directory, every
// SYSTEM_JSON_INTERVAL.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "state/app_state.h"
#include "state/monitor_state.h"
#include "util/clock.h"
#include "util/file_io.h"

namespace shell::resources {

// How a round puts its text in place: util::replace_whole_file, or a stand-in of a test that looks at what is
// asked of it.
using FileReplacer = std::function<std::expected<void, std::string>(const std::filesystem::path&,
                                                                    std::string_view, util::DiskSync)>;

// One round: `sample_system`, then the snapshot written to `data_dir`/system.json.tmp and renamed over
// system.json (compact, keys sorted, `at` = now in Unix seconds) through `replace`, without waiting for the
// disk: the file is rewritten every round and read only while the shell runs, so a flush each time would
// only wake the disk. Errors are ignored: no log, no retry.
void write_system_json_once(state::MonitorState& monitor, const std::filesystem::path& data_dir,
                            const FileReplacer& replace = util::replace_whole_file);

// The writer thread's body: one round at once, then one per SYSTEM_JSON_INTERVAL, until `quitting` is seen
// (the pause, on `clock`, ends early when it is raised).
void write_system_json(std::shared_ptr<state::AppState> state, util::Clock& clock);

// Starts the writer on a thread of its own, pausing on `clock` (which outlives it); called once by setup.
void start_system_json_writer(std::shared_ptr<state::AppState> state, util::Clock& clock);

}  // namespace shell::resources
