#pragma once
// The rules of a preference change from a page: which value each of the 22 keys accepts and how it is
// stored. Pure; any thread.

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "prefs/settings.h"

namespace shell::bridge {

// `settings` with `key` set to `value` normalised: switches take only true or false; notify.followUpDays 3,
// 5, 7 or 14 (a number or a text of digits); quiet.from/quiet.to a time "H:M" stored as "HH:MM"; lang "",
// "ru", "en" or "uk" and theme "", "auto", "light" or "dark" ("auto" stored as ""), a value that is not a
// string counting as "". Fails with the key's message (not translated) and changes nothing.
std::expected<prefs::Settings, std::string> apply_pref_value(prefs::Settings settings, std::string_view key,
                                                             const nlohmann::json& value);

}  // namespace shell::bridge
