/*
 * Polls the core's status on its own thread and pushes each result to the menu-bar menu, icon,
 * tooltip and Dock, and to the shared last status. Each round looks up the tray state, fetches
 * once, shows the result, then sleeps until the poll interval passes or another thread raises the
 * tray's wake flag.
 */
#include "ui/status_poller.h"

#include "core/core_cli.h"
#include "i18n/translate.h"
#include "log/log.h"
#include "status/status_http.h"
#include "ui/dock.h"
#include "ui/status_line.h"
#include "ui/tray.h"
#include "util/timing.h"

namespace shell::ui {

std::optional<state::Status> fetch_status(state::AppState& state) {
  const auto& core = *state.core;
  // Before the page is ready, HTTP is skipped and the command is used straight away.
  if (state.page_ready) {
    auto reply = status::fetch_status_http(core.port, core.shell_token,
                                           {util::scaled_timeout(util::STATUS_HTTP_CONNECT_TIMEOUT),
                                            util::scaled_timeout(util::STATUS_HTTP_IO_TIMEOUT)});
    if (reply) return *reply;
    log::write_log_line(core.data_dir, "status: " + reply.error() + " — беру командой");
  }
  // Once quitting, the core is being stopped (which is why its port may have failed): a command started now
  // would only outlive the process or be left to the next image.
  if (core.quitting) return std::nullopt;
  auto run = core::run_core_cli(core, {"status", "--json"}, "tray", util::STATUS_COMMAND_TIMEOUT, false);
  if (!run) {
    log::write_log_line(core.data_dir, "status: " + run.error());
    return std::nullopt;
  }
  if (run->code != 0) {
    log::write_log_line(core.data_dir, "status: код " + core::format_exit_code(run->code));
    return std::nullopt;
  }
  return status::parse_status_reply(run->stdout);
}

void show_status(state::AppState& state, state::TrayState& tray, const std::optional<state::Status>& status) {
  if (!status) {
    tray.tray->set_item_text("status", i18n::translate("Ход разбора неизвестен"));
    return;
  }
  // While a pause request is in flight, the pause item is left alone, so a status that may predate
  // the request does not undo it.
  if (!tray.pause_busy) set_fetch_paused(tray, status->paused);
  std::optional<std::int64_t> eta;
  {
    // The ETA samples are shared with other threads, so the estimate is taken under their mutex.
    std::lock_guard lock(state.eta_samples_mutex);
    eta = status::estimate_eta_minutes(state.eta_samples, *status, std::chrono::steady_clock::now(),
                                       util::scaled(util::ETA_WINDOW), util::scaled(util::ETA_MIN_SPAN));
  }
  tray.tray->set_item_text("status", status_line_text(*status, eta));
  set_tray_badge(tray, status::badge_for_status(*status));
  update_holiday_icon(state, status->theme);
  {
    std::lock_guard lock(state.last_status_mutex);
    // Kept for other threads, which read it under the same mutex.
    state.last_status = status;
  }
  update_dock_badge(state);
}

void run_status_poller(std::shared_ptr<state::AppState> state, util::Clock& clock) {
  while (!state->core->quitting) {
    const auto tray = get_tray_state(*state);
    if (!tray) return;
    show_status(*state, *tray, fetch_status(*state));
    std::unique_lock lock(tray->wake_mutex);
    // A wake raised during the fetch is not lost: the flag is checked under the lock before
    // waiting and lowered after, so the next poll runs at once.
    if (!tray->wake)
      clock.wait_until(tray->wake_changed, lock, clock.now() + util::scaled(util::STATUS_POLL_INTERVAL));
    tray->wake = false;
  }
}

void status_poller_thread(std::shared_ptr<state::AppState> state, util::Clock& clock) {
  run_status_poller(std::move(state), clock);
}

}  // namespace shell::ui
