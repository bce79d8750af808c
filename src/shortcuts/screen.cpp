/*
 * Maps each BrevantoScreen to its raw value and display text through one table of three rows. Both
 * lookups, by case and by raw text, scan that table in order.
 */
#include "shortcuts/screen.h"

namespace shell::shortcuts {
namespace {

struct ScreenEntry {
  BrevantoScreen screen;
  std::string_view raw;
  std::string_view display;
};

constexpr std::array<ScreenEntry, 3> SCREENS = {{
    {BrevantoScreen::today, "today", "Today"},
    {BrevantoScreen::waiting, "waiting", "Waiting for me"},
    {BrevantoScreen::deadlines, "deadlines", "Deadlines"},
}};

const ScreenEntry& entry(BrevantoScreen screen) {
  for (const auto& e : SCREENS)
    if (e.screen == screen) return e;
  // Reached only for a value outside the three cases, which then reads as today.
  return SCREENS[0];
}

}  // namespace

std::string_view raw_value(BrevantoScreen screen) { return entry(screen).raw; }

std::optional<BrevantoScreen> screen_from_raw(std::string_view raw) {
  // The comparison is exact, so "Today" or " today" gives none.
  for (const auto& e : SCREENS)
    if (e.raw == raw) return e.screen;
  return std::nullopt;
}

std::string_view display_text(BrevantoScreen screen) { return entry(screen).display; }

}  // namespace shell::shortcuts
