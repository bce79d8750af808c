/*
 * Runs the update thread. Each pass reads the core's hint file and runs a check when one is due or
 * hinted. It then starts the night install when every condition holds and waits on the core's wake
 * signal. The night-install test reads prefs, the installing flag and the time window. It then
 * checks that the package downloaded ahead matches the pending release, that the version is not
 * skipped, and finally the core's last status and the main window. start_updates clears install
 * leftovers before the thread starts.
 */
#include "updates/update_loop.h"

#include <thread>

#include "log/log.h"
#include "platform/updater.h"
#include "prefs/quiet_hours.h"
#include "updates/update_calls.h"
#include "updates/update_check.h"
#include "updates/update_install.h"
#include "updates/update_snapshot.h"
#include "util/file_io.h"
#include "util/strict_json.h"
#include "util/timing.h"

namespace shell::updates {
namespace {

bool package_matches_pending(state::UpdateState& update) {
  // Lock order: downloaded before pending_update.
  std::lock_guard downloaded(update.downloaded_mutex);
  std::lock_guard pending(update.pending_update_mutex);
  // Both slots must hold a release with the same version; a package left over from an earlier
  // offer does not count.
  return update.downloaded && update.pending_update &&
         update.downloaded->version == update.pending_update->version;
}

// A status with nothing pending and no sync running. A status record without those counters counts as idle.
template <class S>
bool status_idle(const S& status) {
  // The requires test looks at S's members; a status type lacking pending or syncing takes the
  // idle branch at compile time.
  if constexpr (requires {
                  status.pending == 0;
                  !status.syncing;
                }) {
    return status.pending == 0 && !status.syncing;
  } else {
    return true;
  }
}

bool nobody_working(state::AppState& state) {
  {
    std::lock_guard lock(state.last_status_mutex);
    // A core that has not sent any status yet counts as busy.
    if (!state.last_status || !status_idle(*state.last_status)) return false;
  }
  return !state.services()->main_window_visible();
}

// One pass's tick: a wait of UPDATE_LOOP_TICKS steps on the wake signal, which a quit ends at once; true
// when `quitting` was seen. One wait instead of a sleep per step: an idle loop wakes once a minute.
bool tick(state::CoreContext& core, util::Clock& clock) {
  // With UPDATE_LOOP_TICKS at 60, the deadline lies 60 scaled steps ahead; the predicate returns
  // true as soon as quitting is set.
  const auto end = clock.now() + UPDATE_LOOP_TICKS * util::scaled(util::UPDATE_LOOP_TICK_STEP);
  return core.wake.wait_until(
      end, [&core] { return core.quitting.load(); }, clock);
}

}  // namespace

std::optional<std::string> newer_hint(const std::filesystem::path& data_dir, const std::string& running) {
  auto text = util::read_whole_file(data_dir / "update-hint.json");
  if (!text) return std::nullopt;
  auto json = util::parse_strict(*text);
  if (!json || !json->is_object()) return std::nullopt;
  auto it = json->find("version");
  if (it == json->end() || !it->is_string()) return std::nullopt;
  auto version = it->get<std::string>();
  if (!version_is_older(running, version)) return std::nullopt;
  return version;
}

bool night_install_due(state::AppState& state, std::uint32_t minutes_of_day) {
  const auto prefs = prefs::prefs_file_snapshot(state.prefs);
  // With MAX_INSTALL_FAILURES at 2, two recorded failures stop the night install until a success
  // resets the count.
  if (!prefs.settings.updates_install || prefs.update_failures >= MAX_INSTALL_FAILURES) return false;
  if (state.update.installing) return false;
  // The window is half-open: minutes 120 through 299 pass, so 02:00 qualifies and 05:00 does not.
  if (minutes_of_day < NIGHT_INSTALL_FROM || minutes_of_day >= NIGHT_INSTALL_UNTIL) return false;
  if (!package_matches_pending(state.update)) return false;
  const auto snapshot = update_state_snapshot(state.update);
  // A skipped version is not installed at night, even when its package was already downloaded.
  if (snapshot.available && snapshot.skipped && *snapshot.skipped == snapshot.available->version)
    return false;
  return nobody_working(state);
}

void run_update_loop(state::AppState& state, const UpdateLoopClock& clock) {
  const std::string running = state.app.config().version;
  const auto& data_dir = state.core->data_dir;
  auto next_check = clock.clock.now();
  std::optional<std::string> last_hint;
  while (!state.core->quitting) {
    // Only a hint that differs from the last one seen triggers a check; the same file read again
    // on later passes does not.
    if (auto hint = newer_hint(data_dir, running); hint && hint != last_hint) {
      log::write_log_line(data_dir, "update: сервер сообщил о " + *hint + " — проверяю");
      last_hint = hint;
      // Moving the next check to now makes the check below run in this same pass.
      next_check = clock.clock.now();
    }
    if (clock.clock.now() >= next_check) {
      // The next time is set before checking, so a failed or skipped check still waits a full
      // interval.
      next_check = clock.clock.now() + util::scaled(util::UPDATE_CHECK_INTERVAL);
      if (prefs::settings_snapshot(state.prefs).updates_check && !state.update.installing) {
        if (auto checked = check_for_update(state); !checked)
          log::write_log_line(data_dir, "update: " + checked.error());
      }
    }
    // Tests can supply minutes_of_day; when it is empty, the system's local time is used.
    const auto minutes = clock.minutes_of_day ? clock.minutes_of_day() : prefs::local_minutes_of_day();
    if (night_install_due(state, minutes)) {
      log::write_log_line(data_dir, "update: ночная установка");
      // A finished install restarts the process, so only an install that ended early comes back
      // here with an error.
      if (auto error = install_pending_update(state))
        log::write_log_line(data_dir, "update: ночью не поставилось: " + *error);
    }
    // tick returns true once quitting is seen, which ends the loop without another pass.
    if (tick(*state.core, clock.clock)) return;
  }
}

void start_updates(const std::shared_ptr<state::AppState>& state) {
  // Before any install of this run can start: what a killed install left beside the bundle goes.
  platform::remove_update_leftovers(state->app.executable_dir());
  std::thread([state] { run_update_loop(*state); }).detach();
}

}  // namespace shell::updates
