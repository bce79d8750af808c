#include "bridge/pref_rules.h"

#include <gtest/gtest.h>

#include "prefs/prefs_json.h"

namespace shell::bridge {
namespace {

using nlohmann::json;

struct Case {
  std::string key;
  json value;
  std::string stored_or_error;  // the key's value in settings_to_json, or the message
  bool ok;
};

json stored_value(const prefs::Settings& settings, const std::string& key) {
  return json::parse(prefs::settings_to_json(settings))[key];
}

TEST(PrefRules, AcceptNormaliseOrRejectEachKeysValue) {
  const std::vector<Case> cases = {
      {"menubarIcon", false, "false", true},
      {"notify.vip", true, "true", true},
      {"autostart", "true", "autostart: нужно true или false", false},
      {"dockBadge", 1, "dockBadge: нужно true или false", false},
      {"notify.followUpDays", "14", "14", true},
      {"notify.followUpDays", "014", "14", true},
      {"notify.followUpDays", "+5", "5", true},
      {"notify.followUpDays", " 7 ", "7", true},
      {"notify.followUpDays", 3, "3", true},
      {"notify.followUpDays", 6, "notify.followUpDays: нужно 3, 5, 7 или 14", false},
      {"notify.followUpDays", 5.0, "notify.followUpDays: нужно 3, 5, 7 или 14", false},
      {"notify.followUpDays", -5, "notify.followUpDays: нужно 3, 5, 7 или 14", false},
      {"notify.followUpDays", true, "notify.followUpDays: нужно 3, 5, 7 или 14", false},
      {"quiet.from", "7:5", "\"07:05\"", true},
      {"quiet.to", " 23:59 ", "\"23:59\"", true},
      {"quiet.from", 700, "quiet.from: нужна строка ЧЧ:ММ", false},
      {"quiet.from", "24:00", "quiet.from: нужно время ЧЧ:ММ, а не «24:00»", false},
      {"quiet.to", "7", "quiet.to: нужно время ЧЧ:ММ, а не «7»", false},
      {"lang", "uk", "\"uk\"", true},
      {"lang", nullptr, "\"\"", true},
      {"lang", 5, "\"\"", true},
      {"lang", "EN", "lang: нужно ru, en, uk или пусто", false},
      {"theme", "auto", "\"\"", true},
      {"theme", "dark", "\"dark\"", true},
      {"theme", "Dark", "theme: нужно auto, light, dark или пусто", false},
      {"theme", "sepia", "theme: нужно auto, light, dark или пусто", false},
      {"Theme", "dark", "неизвестная настройка: Theme", false},
      {"skippedVersion", "1.0", "неизвестная настройка: skippedVersion", false},
  };
  prefs::Settings start = prefs::default_settings();
  start.lang = "ru";
  start.theme = "light";
  for (const auto& c : cases) {
    const auto result = apply_pref_value(start, c.key, c.value);
    ASSERT_EQ(result.has_value(), c.ok) << c.key << " " << c.value.dump();
    if (c.ok)
      EXPECT_EQ(stored_value(*result, c.key), json::parse(c.stored_or_error))
          << c.key << " " << c.value.dump();
    else
      EXPECT_EQ(result.error(), c.stored_or_error);
  }
}

TEST(PrefRules, ChangeOnlyTheNamedKey) {
  const auto before = prefs::default_settings();
  auto after = apply_pref_value(before, "notify.weekly", true).value();
  EXPECT_TRUE(after.notify_weekly);
  after.notify_weekly = before.notify_weekly;
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace shell::bridge
