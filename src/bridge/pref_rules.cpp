/*
 * Validates one preference value sent by the page and writes it into a copy of the settings. The
 * key is looked up in the settings table, and the type of member pointer stored for it (bool,
 * unsigned number or string) picks which checks apply. The caller's settings are never touched:
 * the caller gets either the updated copy or a message that starts with the key.
 */
#include "bridge/pref_rules.h"

#include <cstdio>
#include <variant>

#include "prefs/prefs_json.h"
#include "prefs/quiet_hours.h"

namespace shell::bridge {
namespace {

using Result = std::expected<prefs::Settings, std::string>;

// The key is joined directly to the text, e.g. message("lang", ": x") gives "lang: x".
std::string message(std::string_view key, std::string_view text) {
  return std::string(key) + std::string(text);
}

// Formats minutes since midnight, e.g. 545 gives "09:05"; 16 bytes hold the result for any 32-bit
// value.
std::string hhmm(std::uint32_t minutes) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u", minutes / 60, minutes % 60);
  return text;
}

// A value that is not a string counts as the empty text.
std::string text_or_empty(const nlohmann::json& value) {
  return value.is_string() ? value.get<std::string>() : std::string();
}

// String settings fall into three groups: the quiet-hour bounds, "lang", and every other key,
// which is checked as a theme.
std::expected<std::string, std::string> text_value(std::string_view key, const nlohmann::json& value) {
  if (key == "quiet.from" || key == "quiet.to") {
    if (!value.is_string()) return std::unexpected(message(key, ": нужна строка ЧЧ:ММ"));
    const auto text = value.get<std::string>();
    const auto minutes = prefs::parse_hhmm(text);
    if (!minutes) return std::unexpected(message(key, ": нужно время ЧЧ:ММ, а не «" + text + "»"));
    // The parsed minutes are formatted again, so the stored text is always zero-padded HH:MM.
    return hhmm(*minutes);
  }
  if (key == "lang") {
    // A non-string such as null reads as empty and so clears the language.
    auto lang = text_or_empty(value);
    if (lang != "" && lang != "ru" && lang != "en" && lang != "uk")
      return std::unexpected(message(key, ": нужно ru, en, uk или пусто"));
    return lang;
  }
  auto theme = text_or_empty(value);
  if (theme != "" && theme != "auto" && theme != "light" && theme != "dark")
    return std::unexpected(message(key, ": нужно auto, light, dark или пусто"));
  // "auto" is stored as the empty text, so "auto" and "" give the same stored value.
  return theme == "auto" ? std::string() : theme;
}

}  // namespace

Result apply_pref_value(prefs::Settings settings, std::string_view key, const nlohmann::json& value) {
  const auto* setting = prefs::find_setting(key);
  if (setting == nullptr) return std::unexpected("неизвестная настройка: " + std::string(key));
  // The field variant holds a member pointer; get_if picks the branch by its type, and
  // settings.**flag writes through it into the copy.
  if (const auto* flag = std::get_if<bool prefs::Settings::*>(&setting->field)) {
    if (!value.is_boolean()) return std::unexpected(message(key, ": нужно true или false"));
    settings.** flag = value.get<bool>();
  } else if (const auto* number = std::get_if<std::uint32_t prefs::Settings::*>(&setting->field)) {
    // Every number setting takes only 3, 5, 7 or 14, e.g. 10 is refused with the list of allowed
    // values.
    const auto days = prefs::pref_as_uint(value);
    if (!days || (*days != 3 && *days != 5 && *days != 7 && *days != 14))
      return std::unexpected(message(key, ": нужно 3, 5, 7 или 14"));
    settings.** number = static_cast<std::uint32_t>(*days);
  } else {
    auto text = text_value(key, value);
    if (!text) return std::unexpected(text.error());
    // A field that is neither bool nor number is taken as a string member; std::get throws if the
    // variant holds another type.
    settings.*std::get<std::string prefs::Settings::*>(setting->field) = std::move(*text);
  }
  return settings;
}

}  // namespace shell::bridge
