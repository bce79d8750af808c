/*
 * Runs an update check and turns its result into what the page and the offer read.
 * check_for_update creates a fresh updater client and runs its check. It writes the check time and
 * the page view under page_mutex, then stores the raw release for the install under
 * pending_update_mutex; the two locks are taken one after the other, never together. It then
 * offers the update and returns a snapshot. The menu and background entry points differ only in
 * how they report the outcome.
 */
#include "updates/update_check.h"

#include "i18n/translate.h"
#include "log/log.h"
#include "updates/update_offer.h"
#include "util/strict_json.h"

namespace shell::updates {

state::AvailableUpdate available_update_of(const state::UpdateRecord& release) {
  std::optional<std::string> date;
  // The publication date is only a fallback: a text "date" inside the notes replaces it further
  // down.
  if (release.pub_date) date = format_iso8601_utc(*release.pub_date);
  nlohmann::json notes;
  if (release.notes) {
    // A body that fails strict parsing, or parses to something other than an object (an array,
    // say), leaves notes null, so the default object is built next.
    if (auto parsed = util::parse_strict(*release.notes); parsed && parsed->is_object())
      notes = std::move(*parsed);
  }
  if (!notes.is_object()) {
    notes = {{"version", release.version},
             {"date", date ? nlohmann::json(*date) : nlohmann::json(nullptr)},
             {"title", "Brevanto " + release.version},
             {"items", nlohmann::json::array()}};
  }
  if (auto it = notes.find("date"); it != notes.end() && it->is_string()) date = it->get<std::string>();
  return {.version = release.version, .date = std::move(date), .notes = std::move(notes)};
}

std::expected<UpdateSnapshot, std::string> check_for_update(state::AppState& state) {
  auto client = state.app.create_updater();
  if (!client) return std::unexpected(client.error());
  auto found = (*client)->check();
  // A failed check returns before any state is touched, so the page keeps its earlier checkedAt
  // and available.
  if (!found) return std::unexpected(found.error());
  {
    std::lock_guard lock(state.update.page_mutex);
    state.update.page.checked_at = format_iso8601_utc(static_cast<std::int64_t>(log::unix_now()));
    state.update.page.available =
        *found ? std::optional<state::AvailableUpdate>(available_update_of(**found)) : std::nullopt;
  }
  const auto& data_dir = state.core->data_dir;
  log::write_log_line(data_dir, *found ? "update: есть " + (*found)->version : "update: версия последняя");
  {
    std::lock_guard lock(state.update.pending_update_mutex);
    // A check that finds nothing stores an empty value here, so any earlier pending release is
    // dropped.
    state.update.pending_update = *found;
  }
  offer_update(state);
  return update_state_snapshot(state.update);
}

void check_updates_from_menu(const std::shared_ptr<state::AppState>& state) {
  auto checked = check_for_update(*state);
  std::string message;
  if (!checked) {
    log::write_log_line(state->core->data_dir, "update: " + checked.error());
    message = i18n::translate("Не получилось проверить обновления. Проверьте подключение к интернету.");
  } else if (checked->available) {
    state->services()->open_route("/app/update");
    return;
  } else {
    message = i18n::translate_with_args("У вас последняя версия — Brevanto {v}.",
                                        {{"v", state->app.config().version}});
  }
  platform::MessageDialog dialog{.title = i18n::translate("Обновления Brevanto"), .text = message};
  // The task does not wait for the answer.
  std::thread([state, dialog] { (void)state->app.message_dialog(dialog); }).detach();
}

void check_updates_in_background(const std::shared_ptr<state::AppState>& state) {
  if (auto checked = check_for_update(*state); !checked)
    log::write_log_line(state->core->data_dir, "update: " + checked.error());
}

}  // namespace shell::updates
