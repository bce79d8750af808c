/*
 * Turns the page's update commands into reply text: the check, install and offer code does the
 * work, and update_state_to_json serializes the resulting update state.
 */
#include "updates/update_commands.h"

#include "i18n/translate.h"
#include "log/log.h"
#include "updates/update_calls.h"
#include "updates/update_check.h"
#include "updates/update_install.h"
#include "updates/update_offer.h"
#include "updates/update_snapshot.h"
#include "util/text.h"

namespace shell::updates {
std::expected<std::string, std::string> check_update_command(state::AppState& state) {
  auto checked = check_for_update(state);
  if (!checked) {
    log::write_log_line(state.core->data_dir, "update: " + checked.error());
    return std::unexpected(
        i18n::translate("Не получилось проверить обновления. Проверьте подключение к интернету."));
  }
  return update_state_to_json(*checked);
}

std::optional<std::string> install_update_command(state::AppState& state) {
  return install_pending_update(state);
}

std::string update_progress_command(state::UpdateState& update) {
  return update_state_to_json(update_state_snapshot(update));
}

std::string skip_version_command(state::AppState& state, const std::string& version) {
  // The trimmed text is what gets stored and compared; for example " 1.2.3 " skips 1.2.3, and an
  // argument of only whitespace clears the skip.
  const std::string skip(util::trim_unicode_whitespace(version));
  const std::optional<std::string> skipped = skip.empty() ? std::nullopt : std::optional(skip);
  (void)prefs::update_prefs(state.prefs, [&](prefs::PrefsFile& file) { file.skipped_version = skipped; });
  if (skipped) {
    {
      std::lock_guard lock(state.update.downloaded_mutex);
      // Only a package kept for exactly the skipped version is dropped; one downloaded for another
      // version stays.
      if (state.update.downloaded && state.update.downloaded->version == skip)
        state.update.downloaded.reset();
    }
    report_update_event(*state.services(), {{"action", "skipped"}, {"to_version", skip}});
  }
  {
    std::lock_guard lock(state.update.page_mutex);
    state.update.page.skipped = skipped;
  }
  // The log line carries the argument as given, before trimming.
  log::write_log_line(state.core->data_dir, "update: пропустить " + version);
  // Re-running the offer takes the menu-bar item away when the skipped version is the available
  // one, or brings it back when the skip is cleared.
  offer_update(state);
  return update_state_to_json(update_state_snapshot(state.update));
}

}  // namespace shell::updates
