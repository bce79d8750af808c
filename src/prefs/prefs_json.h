#pragma once
// The JSON forms of the preferences: reading app-prefs.json, its exact pretty form, and the compact form the
// page receives. Pure; any thread; nothing throws.

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "prefs/settings.h"

namespace shell::prefs {

// Reads one preferences object. Absent keys take their defaults, unknown keys are dropped, and any fault
// (syntax, a wrong type, a number out of range or written with fraction or exponent, a known key twice, text
// after the object, a value other than an object) rejects the whole text. The error text is for tests only.
std::expected<PrefsFile, std::string> parse_prefs_file(std::string_view text);

// The file's form: "{", one member per line indented by two blanks, "}" — without the final line break. The
// 22 settings in their order, then lastSeenVersion, skippedVersion and updateNotified when they hold a value,
// then notifyConsent and updateFailures. Non-ASCII is written as itself.
std::string prefs_file_to_pretty_json(const PrefsFile& file);

// The page's form: one compact object of the 22 settings in their order, no white space.
std::string settings_to_json(const Settings& settings);

// A page value read as an unsigned 64-bit number: a non-negative JSON integer, or a string that is, after
// trimming white space, an optional "+" and decimal digits within range. Anything else gives none.
std::optional<std::uint64_t> pref_as_uint(const nlohmann::json& value);

}  // namespace shell::prefs
