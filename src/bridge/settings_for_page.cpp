/*
 * Gives the page the stored settings with autostart taken from the live login item, unless a test
 * run or a failed read keeps the stored value.
 */
#include "bridge/settings_for_page.h"

#include "prefs/prefs_store.h"
#include "state/app_state.h"

namespace shell::bridge {

prefs::Settings with_login_item(prefs::Settings stored, bool test_run,
                                const std::function<std::expected<bool, std::string>()>& login_item) {
  if (test_run) return stored;
  if (auto enabled = login_item()) stored.autostart = *enabled;
  return stored;
}

prefs::Settings settings_for_page(state::AppState& state) {
  return with_login_item(settings_snapshot(state.prefs), state.test_run.load(),
                         [&state] { return state.app.login_item_enabled(); });
}

}  // namespace shell::bridge
