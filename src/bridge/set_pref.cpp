// set_pref: one setting changed from the settings page, with its side effects and the save.

#include <thread>

#include "bridge/command_args.h"
#include "bridge/commands.h"
#include "bridge/pref_rules.h"
#include "bridge/reply.h"
#include "bridge/settings_for_page.h"
#include "contacts/avatar_export.h"
#include "i18n/translate.h"
#include "log/log.h"
#include "prefs/prefs_json.h"
#include "state/app_state.h"
#include "ui/app_menu.h"
#include "ui/dock.h"
#include "ui/tray.h"
#include "ui/tray_status.h"
#include "ui/window_theme.h"
#include "updates/update_check.h"
#include "updates/update_offer.h"
#include "util/json_text.h"

namespace shell::bridge {
namespace {

// The effects that cannot wait for the file. Fails with the reply when the login item cannot be switched.
std::expected<void, std::string> apply_before_save(state::AppState& state, std::string_view key,
                                                   const prefs::Settings& changed) {
  // Runs before the save, so the window shows the new theme even though the file is written
  // afterwards.
  if (key == "theme") ui::apply_theme(state.app, changed.theme);
  if (key == "autostart") {
    const auto& data_dir = state.core->data_dir;
    const std::string value = changed.autostart ? "true" : "false";
    // In a test run the login item is left as it is and only the wanted value is logged; the
    // change still goes on to be saved.
    if (state.test_run.load()) {
      log::write_log_line(data_dir, "autostart=" + value + " (проверочный запуск: вход в систему не трогаю)");
    } else if (auto switched = state.app.set_login_item(changed.autostart); !switched) {
      log::write_log_line(data_dir, "autostart: " + switched.error());
      // The platform's error text goes only to the log; the page gets a fixed, translated message
      // and the setting is not saved.
      return std::unexpected(i18n::translate("Не получилось изменить запуск при входе"));
    }
  }
  if (key == "lang") {
    // An empty lang means following the system, so the system language is normalised and used
    // instead.
    const auto code = changed.lang.empty() ? i18n::normalize_language(i18n::system_language()) : changed.lang;
    // The menu and tray are rebuilt only when set_language reports success; otherwise both keep
    // the old language.
    if (i18n::set_language(code)) {
      (void)ui::build_app_menu(state.app);  // a failure keeps the menu of the old language
      if (const auto tray = ui::get_tray_state(state)) ui::retranslate_tray(*tray);
    }
  }
  return {};
}

// The update-check thread takes its own copy of the shared pointer, so the state outlives this
// call.
void apply_after_save(const std::shared_ptr<state::AppState>& state, std::string_view key,
                      const prefs::Settings& changed) {
  if (key == "menubarIcon") ui::set_tray_visible(*state, changed.menubar_icon);
  if (key == "dockBadge") ui::update_dock_badge(*state);
  // Only turning checks on starts an immediate background check; turning them off starts nothing
  // here.
  if (key == "updates.check" && changed.updates_check)
    std::thread([state] { updates::check_updates_in_background(state); }).detach();
  // Either key re-runs the update offer against the new settings.
  if (key == "updates.install" || key == "notify.updates") updates::offer_update(*state);
  if (key == "avatars.contacts") contacts::spawn_avatar_export(state);
}

}  // namespace

void set_pref(platform::App& app, platform::PageCall call) {
  auto state = core_arg(app, call);
  if (!state) return reply_error(call, state.error());
  const auto key = text_arg(call, "key");
  if (!key) return reply_error(call, key.error());
  const auto value = any_arg(call, "value");
  if (!value) return reply_error(call, value.error());
  auto& core = **state;

  // The change is worked out on a snapshot; the store itself is written only through update_prefs
  // below.
  const auto stored = prefs::settings_snapshot(core.prefs);
  auto changed = apply_pref_value(stored, *key, *value);
  if (!changed) return reply_error(call, changed.error());
  // An unchanged language or theme is not saved, logged or applied again.
  if ((*key == "lang" || *key == "theme") && *changed == stored)
    return reply_value(call, json_of(prefs::settings_to_json(stored)));

  // The effects that can fail run before the save, so a refused login-item switch leaves the file
  // unchanged.
  if (auto applied = apply_before_save(core, *key, *changed); !applied)
    return reply_error(call, applied.error());
  // Setting any notify.* key to true also records notification consent; a false value leaves the
  // recorded consent as it was.
  const bool consent = key->starts_with("notify.") && *value == true;
  auto saved = prefs::update_prefs(core.prefs, [&](prefs::PrefsFile& file) {
    file.settings = *changed;
    if (consent) file.notify_consent = true;
  });
  if (!saved) return reply_error(call, saved.error());
  // The log shows the value as the page sent it, not the normalised one stored.
  log::write_log_line(core.core->data_dir, "pref " + *key + "=" + util::dump_json(*value));
  apply_after_save(*state, *key, *changed);
  // The reply carries the live login-item state through settings_for_page, while the early return
  // above sends the stored settings.
  reply_value(call, json_of(prefs::settings_to_json(settings_for_page(core))));
}

}  // namespace shell::bridge
