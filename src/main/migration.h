#pragma once
// The core's database migration before its processes start, skipped while the schema stamp is unchanged.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "util/clock.h"
#include "util/timing.h"

namespace shell::state {
struct AppState;
}  // namespace shell::state

namespace shell::main {

// Progress shared by the start-up thread and the progress thread.
struct MigrateProgress {
  std::mutex mutex;
  std::condition_variable ended;  // notified under `mutex` once `migrating` has been cleared
  bool shown = false;             // guarded by mutex; a progress line has been seen
  std::uint32_t step = 0;
  std::uint32_t total = 0;
};

// "{version} {count} {last name} {creation ns} {inode}\n" of the migration files in
// app_dir/src/Store/migrations and data_dir/brevanto.sqlite; none when the folder cannot be read or holds no
// migration file, or the database is missing or older than the epoch. Any thread.
std::optional<std::string> schema_stamp(const std::filesystem::path& app_dir,
                                        const std::filesystem::path& data_dir, std::string_view version);

// Whether a directory entry name is a migration file: valid UTF-8 ending in ".sql".
bool is_migration_file(std::string_view name);

// "progress <step> <total> …" → (step, total); none for any other line.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_progress_line(std::string_view line);

// The migration stage of the start-up: true to go on and start the core, false when the start-up ends (the
// migration failed, or a quit was asked for while it ran). Start-up thread; its pauses run on `clock`.
bool run_migration_stage(const std::shared_ptr<state::AppState>& state,
                         util::Clock& clock = util::real_clock());

// Thread body: repeats the upgrade overlay every `repeat` (scaled, on `clock`) while `migrating` is set; ends
// as soon as `end_migrate_progress` has cleared it, not after the rest of its interval.
void show_migrate_progress(std::shared_ptr<state::AppState> state, std::shared_ptr<MigrateProgress> progress,
                           std::chrono::milliseconds repeat = util::MIGRATE_PROGRESS_REPEAT,
                           util::Clock& clock = util::real_clock());

// Clears `migrating` and wakes the progress thread, which then ends. Any thread.
void end_migrate_progress(state::AppState& state, MigrateProgress& progress);

}  // namespace shell::main
