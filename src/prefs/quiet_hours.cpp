/*
 * Decides whether notices are muted now: parse_hhmm turns the two configured times into minutes of
 * the day, local_minutes_of_day reads the clock, in_quiet_hours compares them, and
 * notice_kind_enabled maps a notice kind to its switch.
 */
#include "prefs/quiet_hours.h"

#include <ctime>
#include <limits>
#include <utility>

#include "log/log.h"
#include "util/text.h"

namespace shell::prefs {

std::optional<std::uint32_t> parse_hhmm(std::string_view text) {
  text = util::trim_unicode_whitespace(text);
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
  // The 32-bit bound only limits long digit runs; the check below narrows to hours 0-23 and
  // minutes 0-59, e.g. "7:05" gives 425, "24:00" none.
  const auto hour = util::parse_decimal(text.substr(0, colon), U32_MAX);
  const auto minute = util::parse_decimal(text.substr(colon + 1), U32_MAX);
  if (!hour || !minute || *hour >= 24 || *minute >= 60) return std::nullopt;
  return static_cast<std::uint32_t>(*hour * 60 + *minute);
}

std::uint32_t local_minutes_of_day() {
  const auto now = static_cast<std::time_t>(log::unix_now());
  std::tm local{};
  // A failed conversion counts as midnight rather than an error.
  if (localtime_r(&now, &local) == nullptr) return 0;
  return static_cast<std::uint32_t>(local.tm_hour * 60 + local.tm_min);
}

bool in_quiet_hours(const Settings& settings, std::uint32_t now) {
  if (!settings.quiet_enabled) return false;
  const auto from = parse_hhmm(settings.quiet_from);
  const auto to = parse_hhmm(settings.quiet_to);
  // Equal ends would mean an empty or a full-day window; both count as no quiet hours.
  if (!from || !to || *from == *to) return false;
  // Same-day window, e.g. 13:00-14:00 is 780 to 840: 780 is quiet, 840 is not.
  if (*from < *to) return *from <= now && now < *to;
  // Past midnight, e.g. the defaults 23:00-07:00 are 1380 and 420: 1380-1439 and 0-419 are quiet,
  // 420 is not.
  return now >= *from || now < *to;
}

bool notice_kind_enabled(const Settings& settings, std::string_view kind) {
  static constexpr std::pair<std::string_view, bool Settings::*> KINDS[] = {
      {"deadline", &Settings::notify_deadlines},
      {"newItem", &Settings::notify_new_items},
      {"analysisDone", &Settings::notify_analysis_done},
      {"update", &Settings::notify_updates},
      {"briefingReady", &Settings::notify_briefing_ready},
      {"weekly", &Settings::notify_weekly},
      {"cleanup", &Settings::notify_cleanup},
      {"followUp", &Settings::notify_follow_up},
      {"remindDue", &Settings::notify_remind_due},
      {"vip", &Settings::notify_vip},
  };
  // Matched case-sensitively; a misspelled kind falls through and is reported off.
  for (const auto& [name, member] : KINDS)
    if (name == kind) return settings.*member;
  return false;
}

}  // namespace shell::prefs
