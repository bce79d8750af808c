/*
 * Gives the default record and finds a setting's table entry by exact key.
 */
#include "prefs/settings.h"

namespace shell::prefs {

Settings default_settings() { return Settings{}; }

const SettingKey* find_setting(std::string_view key) {
  for (const SettingKey& entry : SETTINGS_KEYS)
    if (entry.key == key) return &entry;
  return nullptr;
}

}  // namespace shell::prefs
