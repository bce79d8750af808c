/*
 * Decides what to show for the current update state and starts the side tasks. offer_update
 * snapshots the state and sets the menu-bar item. It reports "shown" once per run while automatic
 * installation is off, emits the page event, and sends a notice unless this version was already
 * notified. It also starts a download ahead while automatic installation is on. The notice goes
 * out at once unless the main window is in front; then a single detached thread, guarded by
 * BACKGROUND_NOTIFY_WAITING, waits for the window to leave. Detached threads hold the shared state
 * from state::app_state.
 */
#include "updates/update_offer.h"

#include <thread>

#include "i18n/translate.h"
#include "log/log.h"
#include "prefs/quiet_hours.h"
#include "updates/update_calls.h"
#include "updates/update_install.h"
#include "updates/update_snapshot.h"
#include "util/timing.h"

namespace shell::updates {
namespace {

// The offered version: available's, unless it is the skipped one.
std::optional<std::string> offered_version(const UpdateSnapshot& snapshot) {
  if (!snapshot.available) return std::nullopt;
  // A skip suppresses only the version it names; for example, with 1.4 skipped and 1.5 available,
  // 1.5 is still offered.
  if (snapshot.skipped && *snapshot.skipped == snapshot.available->version) return std::nullopt;
  return snapshot.available->version;
}

nlohmann::json page_event_payload(const state::AvailableUpdate& available) {
  // The title is looked up only when the notes are an object; otherwise the payload's title is
  // null.
  const auto title = available.notes.is_object() ? available.notes.find("title") : available.notes.end();
  return {{"version", available.version},
          {"notes", available.notes},
          {"title",
           available.notes.is_object() && title != available.notes.end() ? *title : nlohmann::json(nullptr)}};
}

void offer_notice(state::AppState& state, const std::string& version, const nlohmann::json& notes) {
  std::string title;
  if (notes.is_object()) {
    // A title that is missing or not text stays empty, and notify_update_available then uses its
    // default body instead.
    if (auto it = notes.find("title"); it != notes.end() && it->is_string()) title = it->get<std::string>();
  }
  if (!state.services()->main_window_in_front()) {
    notify_update_available(state, version, title);
    return;
  }
  // Only the first caller starts a waiting thread; later offers made while one waits return here.
  if (BACKGROUND_NOTIFY_WAITING.exchange(true)) return;
  log::write_log_line(state.core->data_dir,
                      "update: окно впереди — уведомлю о " + version + ", когда уйдёт в фон");
  auto shared = state::app_state(state.app);
  if (!shared) {
    // Without the shared state no thread can be started, so the flag is released for a later
    // offer.
    BACKGROUND_NOTIFY_WAITING = false;
    return;
  }
  std::thread([shared, version, title] { notify_update_when_backgrounded(shared, version, title); }).detach();
}

void start_predownload(state::AppState& state) {
  std::optional<state::UpdateRecord> release;
  {
    std::lock_guard lock(state.update.pending_update_mutex);
    release = state.update.pending_update;
  }
  if (!release) return;
  {
    std::lock_guard lock(state.update.downloaded_mutex);
    // A package already kept for this version means there is nothing to download.
    if (state.update.downloaded && state.update.downloaded->version == release->version) return;
  }
  // Only one download ahead runs at a time; predownload_update clears the flag when it ends.
  if (state.update.predownload_running.exchange(true)) return;
  auto shared = state::app_state(state.app);
  if (!shared) {
    state.update.predownload_running = false;
    return;
  }
  std::thread([shared, release = std::move(*release)] { predownload_update(shared, release); }).detach();
}

}  // namespace

void offer_update(state::AppState& state) {
  const auto snapshot = update_state_snapshot(state.update);
  const auto version = offered_version(snapshot);
  set_tray_update_offer(*state.services(), version);
  if (!version) return;
  const auto prefs = prefs::prefs_file_snapshot(state.prefs);
  // offer_announced is set on the first offer while automatic installation is off and is never
  // cleared here, so "shown" is reported at most once per run.
  if (!prefs.settings.updates_install && !state.update.offer_announced.exchange(true)) {
    log::write_log_line(state.core->data_dir, "update: предлагаю " + *version);
    report_update_event(*state.services(), {{"action", "shown"}, {"to_version", *version}});
  }
  state.app.emit("update-available", page_event_payload(*snapshot.available));
  // update_notified is compared with the offered version, so a newer version gets a notice again.
  if (prefs.settings.notify_updates && prefs.update_notified != version)
    offer_notice(state, *version, snapshot.available->notes);
  if (prefs.settings.updates_install) start_predownload(state);
}

void notify_update_available(state::AppState& state, const std::string& version, const std::string& title) {
  const state::Notice notice{
      .kind = "update",
      .title = i18n::translate_with_args("Доступна Brevanto {v}", {{"v", version}}),
      .body = title.empty() ? i18n::translate("Посмотреть, что нового, и установить.") : title,
      .url = "/app/update"};
  const auto prefs = prefs::prefs_file_snapshot(state.prefs);
  // Without consent nothing is shown or recorded, so a later offer tries again.
  if (!prefs.notify_consent) return;
  bool notified = true;
  // In quiet hours the notice is queued and counts as notified, even when the queue is full and
  // the notice is dropped.
  if (prefs::in_quiet_hours(prefs.settings, prefs::local_minutes_of_day())) {
    std::lock_guard lock(state.deferred_notices_mutex);
    if (state.deferred_notices.size() < state::MAX_DEFERRED_NOTICES) state.deferred_notices.push_back(notice);
  } else {
    // When the system refuses the notice, updateNotified stays unset, so a later offer retries.
    notified = show_notice(*state.services(), notice);
  }
  if (notified)
    (void)prefs::update_prefs(state.prefs, [&](prefs::PrefsFile& file) { file.update_notified = version; });
}

void notify_update_when_backgrounded(std::shared_ptr<state::AppState> state, std::string version,
                                     std::string title, util::Clock& clock) {
  const auto deadline = clock.now() + util::scaled(util::BACKGROUND_NOTIFY_LIMIT);
  // The sleep comes first, so even a window that has already left the front is notified only after
  // one poll interval.
  while (clock.now() < deadline && !state->core->quitting) {
    clock.sleep_for(util::scaled(util::BACKGROUND_NOTIFY_POLL));
    const auto snapshot = update_state_snapshot(state->update);
    // The wait stops when the offer vanishes or changes to another version, or when an install
    // starts.
    if (!snapshot.available || snapshot.available->version != version || snapshot.installing) break;
    if (prefs::prefs_file_snapshot(state->prefs).update_notified == version) break;
    if (state->services()->main_window_in_front()) continue;
    notify_update_available(*state, version, title);
    break;
  }
  // Reached on every way out, including the deadline and a quit, so a later offer can start a new
  // waiter.
  BACKGROUND_NOTIFY_WAITING = false;
}

}  // namespace shell::updates
