/*
 * Runs the core's notify command on its own thread, filters the reply, and drops, holds or shows
 * the notices. Each pass of run_notify_poller feeds fetch_notices' result into handle_notices.
 * During quiet hours, notices are held in the state's deferred_notices under its mutex; the first
 * pass outside quiet hours shows them ahead of the new ones. The loop owns exit_failure_logged, so
 * a failing exit is logged once per run.
 */
#include "ui/notify_poller.h"

#include "core/core_cli.h"
#include "log/log.h"
#include "prefs/prefs_store.h"
#include "prefs/quiet_hours.h"
#include "ui/notices.h"
#include "util/timing.h"

namespace shell::ui {

std::optional<std::vector<state::Notice>> fetch_notices(state::AppState& state, bool& exit_failure_logged) {
  const auto& core = *state.core;
  const auto args = notify_command_args(prefs::settings_snapshot(state.prefs));
  auto run = core::run_core_cli(core, args, "notify", util::NOTIFY_COMMAND_TIMEOUT, false);
  // A failed start is logged on every pass; only a nonzero exit is limited to one log line.
  if (!run) {
    log::write_log_line(core.data_dir, "notify: " + run.error());
    return std::nullopt;
  }
  if (run->code != 0) {
    // std::exchange returns the old flag and sets it, so only the first nonzero exit of the run
    // writes this line.
    if (!std::exchange(exit_failure_logged, true))
      log::write_log_line(core.data_dir, "notify: команда не ответила (код " +
                                             core::format_exit_code(run->code) +
                                             ") — уведомлений от php нет");
    return std::nullopt;
  }
  return parse_notices_reply(run->stdout);
}

std::vector<state::Notice> handle_notices(state::AppState& state,
                                          std::optional<std::vector<state::Notice>> fresh,
                                          std::uint32_t minutes_now) {
  const auto file = prefs::prefs_file_snapshot(state.prefs);
  std::vector<state::Notice> kept;
  // A missing reply becomes an empty list, so notices held from quiet hours are still shown on a
  // pass where the command failed.
  for (auto& notice : fresh.value_or(std::vector<state::Notice>{}))
    if (prefs::notice_kind_enabled(file.settings, notice.kind)) kept.push_back(std::move(notice));
  // Without consent, new notices are discarded rather than held, and the held list is left as it
  // is.
  if (!file.notify_consent) {
    if (!kept.empty())
      log::write_log_line(state.core->data_dir, "notify: " + std::to_string(kept.size()) +
                                                    " событий, уведомления ещё не включены — не показываю");
    return {};
  }
  if (prefs::in_quiet_hours(file.settings, minutes_now)) {
    std::lock_guard lock(state.deferred_notices_mutex);
    for (auto& notice : kept) {
      // Once the held list reaches its cap, the rest of this pass's notices are lost, not kept for
      // later.
      if (state.deferred_notices.size() >= state::MAX_DEFERRED_NOTICES) break;
      state.deferred_notices.push_back(std::move(notice));
    }
    return {};
  }
  std::vector<state::Notice> due;
  {
    std::lock_guard lock(state.deferred_notices_mutex);
    // Taking the list under the lock leaves it empty, so each held notice is shown at most once.
    due = std::exchange(state.deferred_notices, {});
  }
  due.insert(due.end(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
  auto shown = notices_to_show(std::move(due));
  // A refused permission or failed delivery is ignored: the other notices are still tried, and
  // none go back to the held list.
  for (const auto& notice : shown) (void)show_notice(state, notice);
  return shown;
}

void run_notify_poller(std::shared_ptr<state::AppState> state, util::Clock& clock) {
  bool exit_failure_logged = false;
  auto& core = *state->core;
  while (!core.quitting) {
    auto fresh = fetch_notices(*state, exit_failure_logged);
    handle_notices(*state, std::move(fresh), prefs::local_minutes_of_day());
    const auto deadline = clock.now() + util::scaled(util::NOTIFY_POLL_INTERVAL);
    // The predicate lets a set quitting flag end the pause before the deadline.
    core.wake.wait_until(
        deadline, [&] { return core.quitting.load(); }, clock);
  }
}

}  // namespace shell::ui
