#pragma once
// The interface language: Russian (the shell's own texts), English or Ukrainian, chosen from the `lang`
// setting or the system's preferred language.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace shell::i18n {

enum class Language : std::uint8_t { ru = 0, en = 1, uk = 2 };

// The current interface language as a Language value; ru until setup sets it. Read and swapped atomically.
inline std::atomic<std::uint8_t> CURRENT_LANGUAGE{static_cast<std::uint8_t>(Language::ru)};

Language current_language();

// The user's first preferred language as the system reports it, unchanged apart from the form of the tag
// ("en_US.UTF-8" gives "en-US"): the first non-empty of LANGUAGE (its first entry), LC_ALL, LC_MESSAGES and
// LANG. "ru" when none is set or the value is empty or not valid UTF-8. Any thread.
std::string system_language();

// "ru", "en" or "uk" for a language tag: Ukrainian for "uk…", Russian for "ru…", "be…", "kk…", English for
// any other two letters, Russian for everything else. Case and "_" versus "-" do not matter. Pure.
std::string normalize_language(std::string_view tag);

// Sets the current language from a code: "en" and "uk" as they are, any other text Russian. True when the
// language changed. Any thread.
bool set_language(std::string_view code);

}  // namespace shell::i18n
