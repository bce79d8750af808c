#pragma once
// Whether a notice may be shown now: the quiet-hours window and the switch of each notice kind. Pure but for
// the clock; callers pass a copy of the settings (`settings_snapshot`), so no lock is held here. Any thread.

#include <cstdint>
#include <optional>
#include <string_view>

#include "prefs/settings.h"

namespace shell::prefs {

// "H:M" as minutes since midnight (0 to 1439): white space around it is ignored; hour and minute are each an
// optional "+" and ASCII digits, hour below 24, minute below 60. Anything else gives none.
std::optional<std::uint32_t> parse_hhmm(std::string_view text);

// The minutes since local midnight now, in the system's time zone; 0 when the conversion fails.
std::uint32_t local_minutes_of_day();

// Whether `now` (minutes of day) lies in the enabled quiet hours: the start minute is inside, the end minute
// outside; a window from a later to an earlier time runs past midnight; equal or unreadable times never
// apply.
bool in_quiet_hours(const Settings& settings, std::uint32_t now);

// The switch of a notice kind ("deadline", "newItem", …, "update"), matched exactly; unknown kinds are off.
bool notice_kind_enabled(const Settings& settings, std::string_view kind);

}  // namespace shell::prefs
