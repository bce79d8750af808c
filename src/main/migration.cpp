/*
 * Runs the core's database migration during start-up and keeps the upgrade overlay up while it
 * runs. run_migration_stage first compares a schema stamp, built from the app version, the
 * migration file names and the database file's identity, with the stamp saved in schema.ok, and
 * skips the migration when they match. Otherwise the migrate command runs as a child with its
 * stdout on a pipe. Progress lines update the shared MigrateProgress and the overlay, and other
 * lines go to the log. A separate thread repeats the overlay while migrating is set;
 * end_migrate_progress stops it before the stage reports success or failure.
 */
#include "main/migration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <thread>
#include <vector>

#include "core/core_cli.h"
#include "core/core_command.h"
#include "i18n/translate.h"
#include "log/log.h"
#include "main/quit.h"
#include "process/child_process.h"
#include "process/line_splitter.h"
#include "state/app_state.h"
#include "ui/page_hooks.h"
#include "ui/tray_status.h"
#include "util/file_io.h"
#include "util/os_error.h"
#include "util/text.h"
#include "util/timing.h"

namespace shell::main {
namespace fs = std::filesystem;

namespace {

// Shown in the window when the migration fails; it passes through translate like the other stage
// texts.
constexpr std::string_view MIGRATE_FAILED_STAGE =
    "Brevanto не запустился: не получилось подготовить базу. Перезапустите приложение; если не поможет — "
    "«Справка → Сообщить о проблеме».";

// Creation time of the file in nanoseconds (the modification time where the file system keeps none), and its
// inode; none when its metadata cannot be read or the time lies before the epoch.
std::optional<std::pair<__int128, std::uint64_t>> database_identity(const fs::path& database) {
  // Not every file system fills the birth time, so stx_mask is checked below to see which fields
  // were set.
  struct statx info {};
  if (::statx(AT_FDCWD, database.c_str(), 0, STATX_BTIME | STATX_MTIME | STATX_INO, &info) != 0)
    return std::nullopt;
  const auto& time = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
  // Example: tv_sec 1 and tv_nsec 5 give 1000000005; __int128 holds the product for any 64-bit
  // second count without overflow.
  const __int128 nanos = static_cast<__int128>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
  if (nanos < 0) return std::nullopt;
  return std::pair{nanos, static_cast<std::uint64_t>(info.stx_ino)};
}

// std::to_string has no __int128 overload, so the digits are built by hand, each new one inserted
// at the front; example: 120 inserts 0, then 2, then 1, giving "120". Callers pass only
// non-negative values.
std::string decimal(__int128 value) {
  if (value == 0) return "0";
  std::string digits;
  for (; value > 0; value /= 10)
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
  return digits;
}

// Progress lines update the shared fields under the mutex before the overlay is shown, so the
// progress thread can repeat the latest step; other lines that are not blank after trimming are
// logged with a migrate prefix.
void handle_output_line(state::AppState& state, MigrateProgress& progress, std::string_view line) {
  if (auto parsed = parse_progress_line(line)) {
    {
      std::lock_guard lock(progress.mutex);
      progress.shown = true;
      progress.step = parsed->first;
      progress.total = parsed->second;
    }
    ui::show_upgrade_progress(state.app, parsed->first, parsed->second);
    return;
  }
  const auto trimmed = util::trim_unicode_whitespace(line);
  if (!trimmed.empty()) log::write_log_line(state.core->data_dir, "migrate: " + std::string(trimmed));
}

// Reads the migration's output line by line until its end, a line that is not UTF-8 or a read error; then
// drains the rest so the migration never blocks on a full pipe.
void read_migration_output(state::AppState& state, MigrateProgress& progress, int fd) {
  process::LineSplitter lines;
  char buffer[8192];
  bool reading = true;
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // An interrupted read is retried; end of file or any other error ends the loop.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Once reading is false it never becomes true again, so later data, valid lines included, is
    // read and discarded.
    if (!reading) continue;
    lines.append(std::string_view(buffer, static_cast<std::size_t>(n)));
    while (reading) {
      const auto line = lines.next_line();
      if (!line) break;
      if (!util::is_valid_utf8(*line))
        reading = false;
      else
        handle_output_line(state, progress, *line);
    }
  }
  // A final fragment without a line break is handled too, unless reading stopped earlier.
  const auto last = lines.rest();
  if (reading && !last.empty() && util::is_valid_utf8(last)) handle_output_line(state, progress, last);
}

// Returns an error text, or none when the child exits cleanly.
std::optional<std::string> run_migration(state::AppState& state, MigrateProgress& progress) {
  const auto& core = *state.core;
  auto command = core::build_core_command(core, {"migrate", "--progress"}, "migrate");
  if (!command) return "не запустился php: " + command.error();
  int ends[2];
  // Both pipe ends are close-on-exec; the write end is handed to the command as its stdout.
  if (::pipe2(ends, O_CLOEXEC) != 0) return "не запустился php: " + util::os_error_text(errno);
  util::UniqueFd read_end(ends[0]);
  command->stdout_fd = util::UniqueFd(ends[1]);
  command->new_process_group = true;
  auto pid = process::spawn_child(*command);
  // The parent's copy of the write end is closed right after spawning; while it stayed open, the
  // read loop below would never see end of file.
  command->stdout_fd.reset();
  if (!pid) return "не запустился php: " + pid.error();
  // Output is read to its end before the wait, so the child cannot block on a full pipe while the
  // parent waits for it.
  read_migration_output(state, progress, read_end.get());
  const auto outcome = process::wait_child(*pid);
  if (!outcome) return "migrate: " + outcome.error();
  if (!process::exited_cleanly(outcome)) {
    std::optional<std::int32_t> code;
    // A child ended by a signal has no exit code, so format_exit_code gets none.
    if (WIFEXITED(*outcome)) code = WEXITSTATUS(*outcome);
    return "migrate завершился с кодом " + core::format_exit_code(code);
  }
  return std::nullopt;
}

std::optional<std::string> current_stamp(const state::AppState& state) {
  return schema_stamp(state.core->app_dir, state.core->data_dir, state.app.config().version);
}

// The stamp is taken after the migration, so it holds the database's identity as the migration
// left it, a newly created file included.
void record_schema(const state::AppState& state, bool success) {
  const auto marker = state.core->data_dir / "schema.ok";
  const auto stamp = current_stamp(state);
  std::error_code ec;
  // After a failed migration, or when no stamp can be built, the marker is removed so the next
  // start runs the migration again.
  if (success && stamp)
    (void)util::write_whole_file(marker, *stamp);
  else
    fs::remove(marker, ec);
}

bool schema_up_to_date(const state::AppState& state) {
  const auto stamp = current_stamp(state);
  // A missing stamp or an unreadable marker counts as out of date, so the migration runs.
  if (!stamp) return false;
  const auto stored = util::read_whole_file(state.core->data_dir / "schema.ok");
  return stored && *stored == *stamp;
}

}  // namespace

bool is_migration_file(std::string_view name) { return name.ends_with(".sql") && util::is_valid_utf8(name); }

std::optional<std::string> schema_stamp(const fs::path& app_dir, const fs::path& data_dir,
                                        std::string_view version) {
  std::error_code ec;
  fs::directory_iterator entries(app_dir / "src" / "Store" / "migrations", ec);
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  // An error while advancing stops the listing, keeping the names gathered so far.
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    if (ec) break;
    auto name = entries->path().filename().string();
    if (is_migration_file(name)) names.push_back(std::move(name));
  }
  const auto identity = database_identity(data_dir / "brevanto.sqlite");
  if (!identity || names.empty()) return std::nullopt;
  // Sorted byte-wise, so the last name is the greatest; example: 001_init.sql and 002_users.sql
  // give count 2 and last name 002_users.sql.
  std::ranges::sort(names);
  // Example: version 1.2.0, those two files, creation 1000000005 ns and inode 42 give "1.2.0 2
  // 002_users.sql 1000000005 42\n"; a replaced or recreated database changes the time or the
  // inode, and with it the stamp.
  return std::string(version) + " " + std::to_string(names.size()) + " " + names.back() + " " +
         decimal(identity->first) + " " + std::to_string(identity->second) + "\n";
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_progress_line(std::string_view line) {
  if (!line.starts_with("progress ")) return std::nullopt;
  // Nine is the length of "progress ".
  line.remove_prefix(9);
  std::optional<std::uint64_t> fields[2];
  for (auto& field : fields) {
    const auto cut = line.find(' ');
    // Each field is cut at the next space, and parse_decimal bounds it by UINT32_MAX, so the casts
    // below cannot truncate.
    field = util::parse_decimal(line.substr(0, cut), UINT32_MAX);
    if (!field) return std::nullopt;
    // Whatever follows the second number is ignored; example: "progress 3 10 users" gives (3, 10),
    // and so does "progress 3 10".
    line = cut == std::string_view::npos ? std::string_view() : line.substr(cut + 1);
  }
  return std::pair{static_cast<std::uint32_t>(*fields[0]), static_cast<std::uint32_t>(*fields[1])};
}

void show_migrate_progress(std::shared_ptr<state::AppState> state, std::shared_ptr<MigrateProgress> progress,
                           std::chrono::milliseconds repeat, util::Clock& clock) {
  // The lock is held except while waiting, so shown, step and total are read together, consistent
  // with handle_output_line's writes; the overlay is also shown under it.
  std::unique_lock lock(progress->mutex);
  while (state->migrating) {
    if (progress->shown) ui::show_upgrade_progress(state->app, progress->step, progress->total);
    const auto next = clock.now() + util::scaled(repeat);
    while (state->migrating && clock.now() < next) clock.wait_until(progress->ended, lock, next);
  }
}

void end_migrate_progress(state::AppState& state, MigrateProgress& progress) {
  state.migrating = false;
  // Taking the lock orders the clearing before the progress thread's next check, so the wake is not missed.
  std::lock_guard lock(progress.mutex);
  progress.ended.notify_all();
}

bool run_migration_stage(const std::shared_ptr<state::AppState>& state, util::Clock& clock) {
  const auto& data_dir = state->core->data_dir;
  std::error_code ec;
  // A worker.stop file left behind is removed before the stage runs; errors are ignored.
  fs::remove(data_dir / "worker.stop", ec);
  // Checked before the stage is shown and before migrating is set.
  const bool up_to_date = schema_up_to_date(*state);
  ui::show_stage(state->app, i18n::translate("Готовлю базу…"), "work");

  // Set before the progress thread starts, so its loop runs at least once; begin_quit reads this
  // flag to defer a quit until the migration ends.
  state->migrating = true;
  auto progress = std::make_shared<MigrateProgress>();
  std::thread progress_thread(show_migrate_progress, state, progress, util::MIGRATE_PROGRESS_REPEAT,
                              std::ref(clock));
  std::optional<std::string> error;
  if (up_to_date) {
    log::write_log_line(data_dir, "migrate: база этой версии, пропускаю");
  } else {
    error = run_migration(*state, *progress);
    record_schema(*state, !error);
  }
  // The progress thread is ended and joined on every path before the result is looked at, so no
  // overlay repeats after this point.
  end_migrate_progress(*state, *progress);
  progress_thread.join();

  bool shown;
  {
    std::lock_guard lock(progress->mutex);
    shown = progress->shown;
  }
  // When progress was shown, the pause keeps the last step visible for a moment before the next
  // stage.
  if (shown) clock.sleep_for(util::scaled(util::MIGRATE_END_PAUSE));
  // A quit asked for during the migration wins over both outcomes; an error is then not logged or
  // shown.
  if (state->quit_after_migration) {
    begin_quit(state);
    return false;
  }
  if (error) {
    log::write_log_line(data_dir, *error);
    ui::set_tray_status_text(*state, i18n::translate("Не запустился"));
    ui::show_stage(state->app, i18n::translate(MIGRATE_FAILED_STAGE), "error");
    return false;
  }
  return true;
}

}  // namespace shell::main
