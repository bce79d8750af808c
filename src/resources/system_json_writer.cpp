/*
 * Samples system figures and rewrites system.json on a detached thread until the core starts
 * quitting. Each round samples into the monitor, takes a snapshot of it, and hands the text to a
 * replacer that does not flush to disk.
 */
#include "resources/system_json_writer.h"

#include <functional>
#include <thread>

#include "log/log.h"
#include "resources/samplers.h"
#include "resources/snapshot_json.h"
#include "util/file_io.h"
#include "util/timing.h"

namespace fs = std::filesystem;

namespace shell::resources {

void write_system_json_once(state::MonitorState& monitor, const fs::path& data_dir,
                            const FileReplacer& replace) {
  sample_system(monitor);
  const auto text =
      system_json_text(state::resource_snapshot(monitor), static_cast<std::int64_t>(log::unix_now()));
  (void)replace(data_dir / "system.json", text, util::DiskSync::skip);
}

void write_system_json(std::shared_ptr<state::AppState> state, util::Clock& clock) {
  auto& core = *state->core;
  while (!core.quitting) {
    write_system_json_once(state->monitor, core.data_dir);
    const auto until = clock.now() + util::scaled(util::SYSTEM_JSON_INTERVAL);
    // The wait ends early once quitting is raised, so shutdown does not wait a full interval; the
    // loop check then ends the thread.
    core.wake.wait_until(
        until, [&] { return core.quitting.load(); }, clock);
  }
}

void start_system_json_writer(std::shared_ptr<state::AppState> state, util::Clock& clock) {
  // std::ref passes the caller's clock to the thread, not a copy, so the clock must outlive this
  // detached thread.
  std::thread(write_system_json, std::move(state), std::ref(clock)).detach();
}

}  // namespace shell::resources
