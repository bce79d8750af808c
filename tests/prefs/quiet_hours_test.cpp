/*
 * Checks the quiet-hours preferences with table-driven cases: parse_hhmm turns "H:MM" text into a
 * minute of the day, in_quiet_hours decides from a Settings whether a given minute falls in the
 * window, and notice_kind_enabled maps a notice kind's name to its Settings switch. The cases pin
 * down the accepted syntax and a half-open window that may cross midnight. A seeded random sweep
 * then checks that any short text either fails or gives a minute below 1440.
 */
#include "prefs/quiet_hours.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace shell::prefs {
namespace {

// Minutes since midnight, the unit parse_hhmm returns and in_quiet_hours takes; at(23, 0) is 23 *
// 60 = 1380.
constexpr std::uint32_t at(std::uint32_t hour, std::uint32_t minute) { return hour * 60 + minute; }

TEST(QuietHours, ParsesHoursAndMinutes) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> expected;
  };
  // Accepted are one leading plus on each part, leading zeros, and spaces, tabs and the multibyte
  // sequences of the fifth case around the text; 7:05 gives 7 * 60 + 5 = 425. Rejected are hours
  // above 23, minutes above 59, a third part, space beside the colon, an empty part, any minus, a
  // doubled sign, a hex prefix and an hour too large for 32 bits.
  const Case cases[] = {
      {"7:05", 425},
      {"07:5", 425},
      {"+7:+05", 425},
      {" 23:00\t", 1380},
      {"\xC2\xA0"
       "23:00\xE2\x80\x83",
       1380},
      {"0:00", 0},
      {"23:59", 1439},
      {"0007:0005", 425},
      {"24:00", std::nullopt},
      {"23:60", std::nullopt},
      {"7:05:00", std::nullopt},
      {"7 :05", std::nullopt},
      {"7: 05", std::nullopt},
      {"-1:00", std::nullopt},
      {"7:", std::nullopt},
      {":05", std::nullopt},
      {"", std::nullopt},
      {"7.00", std::nullopt},
      {"++7:00", std::nullopt},
      {"7:-0", std::nullopt},
      {"4294967296:00", std::nullopt},
      {"0x7:00", std::nullopt},
      {"\xEF\xBC\x97:00", std::nullopt},  // a full-width digit is not an ASCII digit
  };
  for (const Case& c : cases) EXPECT_EQ(parse_hhmm(c.text), c.expected) << c.text;
}

TEST(QuietHours, WindowIncludesItsStartAndExcludesItsEnd) {
  struct Case {
    bool enabled;
    std::string from;
    std::string to;
    std::uint32_t now;
    bool quiet;
  };
  // With 23:00 to 07:00 the window wraps midnight: 23:00 through 06:59 is quiet and 07:00 is not.
  // Equal ends give an empty window, not a whole day. An end that does not parse, or quiet_enabled
  // off, means never quiet.
  const Case cases[] = {
      {true, "23:00", "07:00", at(22, 59), false}, {true, "23:00", "07:00", at(23, 0), true},
      {true, "23:00", "07:00", at(3, 0), true},    {true, "23:00", "07:00", at(6, 59), true},
      {true, "23:00", "07:00", at(7, 0), false},   {true, "09:00", "17:00", at(8, 59), false},
      {true, "09:00", "17:00", at(9, 0), true},    {true, "09:00", "17:00", at(16, 59), true},
      {true, "09:00", "17:00", at(17, 0), false},  {true, "12:00", "12:00", at(12, 0), false},
      {true, "12:00", "12:00", at(3, 0), false},   {true, "23:00", "7.00", at(23, 30), false},
      {true, "25:99", "07:00", at(3, 0), false},   {false, "23:00", "07:00", at(23, 30), false},
      {false, "09:00", "17:00", at(12, 0), false},
  };
  for (const Case& c : cases) {
    Settings settings;
    settings.quiet_enabled = c.enabled;
    settings.quiet_from = c.from;
    settings.quiet_to = c.to;
    EXPECT_EQ(in_quiet_hours(settings, c.now), c.quiet) << c.from << "-" << c.to << " at " << c.now;
  }
}

TEST(QuietHours, EachNoticeKindFollowsItsOwnSwitchExactly) {
  // Pointers to members let one loop turn each kind on alone and check that only its own name then
  // reads as enabled.
  const std::pair<const char*, bool Settings::*> kinds[] = {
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
  for (const auto& [kind, member] : kinds) {
    Settings only;
    // Every switch goes off first so the Settings defaults cannot make a kind read as enabled, and
    // with all off the kind itself must read off.
    for (const auto& [other, other_member] : kinds) only.*other_member = false;
    EXPECT_FALSE(notice_kind_enabled(only, kind)) << kind;
    only.*member = true;
    for (const auto& [other, other_member] : kinds)
      EXPECT_EQ(notice_kind_enabled(only, other), other_member == member) << kind << " vs " << other;
  }
  Settings all;
  for (const auto& [kind, member] : kinds) all.*member = true;
  // With every switch on, names that differ only in case, plural or a trailing space still read as
  // disabled, so the match is exact.
  for (const char* unknown : {"Deadline", "deadlines", "", "avatars", "DEADLINE", "deadline "})
    EXPECT_FALSE(notice_kind_enabled(all, unknown)) << unknown;
}

TEST(QuietHours, LocalTimeOfDayIsAMinuteOfTheDay) { EXPECT_LT(local_minutes_of_day(), 1440u); }

TEST(QuietHours, ArbitraryTimeTextsNeverThrowAndStayInRange) {
  // The fixed seed makes each run try the same 50000 texts of 0 to 11 bytes. Two rounds in three
  // draw from digits, signs, colon and white space, so many texts come close to valid; the third
  // round draws any byte.
  std::mt19937 random(3);
  const std::string alphabet = "0123456789:+- \t\xC2\xA0\xE2\x80\x83x";
  for (int round = 0; round < 50000; ++round) {
    std::string text(random() % 12, ' ');
    for (char& c : text) c = round % 3 ? alphabet[random() % alphabet.size()] : static_cast<char>(random());
    std::optional<std::uint32_t> minutes;
    // ASSERT stops the test at the first throw; any text that does parse must still give a minute
    // of the day.
    ASSERT_NO_THROW(minutes = parse_hhmm(text));
    if (minutes) {
      EXPECT_LT(*minutes, 1440u) << text;
    }
  }
}

}  // namespace
}  // namespace shell::prefs
