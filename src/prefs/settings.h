#pragma once
// The preferences record: the 22 user settings the page sees and changes, and the file record that adds the
// shell's own bookkeeping. Plain values; copy them freely.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace shell::prefs {

struct Settings {
  bool autostart = false;
  bool menubar_icon = true;
  bool dock_badge = true;
  bool updates_check = true;
  bool updates_install = false;
  bool notify_deadlines = false;
  bool notify_new_items = false;
  bool notify_analysis_done = false;
  bool notify_updates = false;
  bool notify_briefing_ready = false;
  bool avatars_contacts = false;
  bool notify_weekly = false;
  bool notify_cleanup = false;
  bool notify_follow_up = false;
  std::uint32_t notify_follow_up_days = 5;
  bool notify_remind_due = true;
  bool notify_vip = false;
  bool quiet_enabled = false;
  std::string quiet_from = "23:00";
  std::string quiet_to = "07:00";
  std::string lang;   // empty: follow the system; else "ru", "en" or "uk"
  std::string theme;  // empty: follow the system; else "light" or "dark"

  bool operator==(const Settings&) const = default;
};

// The content of app-prefs.json.
struct PrefsFile {
  Settings settings;
  std::optional<std::string> last_seen_version;
  std::optional<std::string> skipped_version;
  std::optional<std::string> update_notified;
  bool notify_consent = false;
  std::uint32_t update_failures = 0;

  bool operator==(const PrefsFile&) const = default;
};

Settings default_settings();

// One setting as the file and the page name it, with the field that holds it.
using SettingField = std::variant<bool Settings::*, std::uint32_t Settings::*, std::string Settings::*>;
struct SettingKey {
  std::string_view key;
  SettingField field;
};

// The 22 settings in their fixed order: the order of the keys in the file and in every JSON form.
inline const std::array<SettingKey, 22> SETTINGS_KEYS = {{
    {"autostart", &Settings::autostart},
    {"menubarIcon", &Settings::menubar_icon},
    {"dockBadge", &Settings::dock_badge},
    {"updates.check", &Settings::updates_check},
    {"updates.install", &Settings::updates_install},
    {"notify.deadlines", &Settings::notify_deadlines},
    {"notify.newItems", &Settings::notify_new_items},
    {"notify.analysisDone", &Settings::notify_analysis_done},
    {"notify.updates", &Settings::notify_updates},
    {"notify.briefingReady", &Settings::notify_briefing_ready},
    {"avatars.contacts", &Settings::avatars_contacts},
    {"notify.weekly", &Settings::notify_weekly},
    {"notify.cleanup", &Settings::notify_cleanup},
    {"notify.followUp", &Settings::notify_follow_up},
    {"notify.followUpDays", &Settings::notify_follow_up_days},
    {"notify.remindDue", &Settings::notify_remind_due},
    {"notify.vip", &Settings::notify_vip},
    {"quiet.enabled", &Settings::quiet_enabled},
    {"quiet.from", &Settings::quiet_from},
    {"quiet.to", &Settings::quiet_to},
    {"lang", &Settings::lang},
    {"theme", &Settings::theme},
}};

// The entry of SETTINGS_KEYS named `key` (exact, case-sensitive), or null.
const SettingKey* find_setting(std::string_view key);

}  // namespace shell::prefs
