#include "resources/system_json_writer.h"

#include <cstdio>
#include <functional>
#include <thread>

#include "log/log.h"
#include "resources/samplers.h"
#include "resources/snapshot_json.h"
#include "util/file_io.h"
#include "util/timing.h"

namespace fs = std::filesystem;

namespace shell::resources {

void write_system_json_once(state::MonitorState& monitor, const fs::path& data_dir) {
  sample_system(monitor);
  const auto text =
      system_json_text(state::resource_snapshot(monitor), static_cast<std::int64_t>(log::unix_now()));
  const fs::path target = data_dir / "system.json";
  const fs::path temporary = data_dir / "system.json.tmp";
  if (!util::write_whole_file(temporary, text)) return;
  (void)std::rename(temporary.c_str(), target.c_str());
}

void write_system_json(std::shared_ptr<state::AppState> state, util::Clock& clock) {
  auto& core = *state->core;
  while (!core.quitting) {
    write_system_json_once(state->monitor, core.data_dir);
    const auto until = clock.now() + util::scaled(util::SYSTEM_JSON_INTERVAL);
    core.wake.wait_until(
        until, [&] { return core.quitting.load(); }, clock);
  }
}

void start_system_json_writer(std::shared_ptr<state::AppState> state, util::Clock& clock) {
  std::thread(write_system_json, std::move(state), std::ref(clock)).detach();
}

}  // namespace shell::resources
