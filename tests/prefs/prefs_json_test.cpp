/*
 * Tests the prefs file's JSON form through parse_prefs_file, prefs_file_to_pretty_json,
 * settings_to_json and pref_as_uint. Parsing refuses a damaged file whole, drops unknown keys and
 * is strict about the types and ranges of known ones; writing gives one fixed pretty layout that
 * parses back to the same record. A seeded run of damaged texts checks that nothing throws and
 * that whatever is accepted survives its own save.
 */
#include "prefs/prefs_json.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace shell::prefs {
namespace {

using nlohmann::json;

TEST(PrefsJson, DefaultsAreTheDocumentedOnes) {
  const Settings s = default_settings();
  // An exact string fixes both the defaults and the key order.
  EXPECT_EQ(
      settings_to_json(s),
      R"({"autostart":false,"menubarIcon":true,"dockBadge":true,"updates.check":true,)"
      R"("updates.install":false,"notify.deadlines":false,"notify.newItems":false,)"
      R"("notify.analysisDone":false,"notify.updates":false,"notify.briefingReady":false,)"
      R"("avatars.contacts":false,"notify.weekly":false,"notify.cleanup":false,"notify.followUp":false,)"
      R"("notify.followUpDays":5,"notify.remindDue":true,"notify.vip":false,"quiet.enabled":false,)"
      R"("quiet.from":"23:00","quiet.to":"07:00","lang":"","theme":""})");
}

TEST(PrefsJson, RejectsEveryDamagedOrForeignFileWhole) {
  // Refused: empty or non-object documents, bytes before the object, trailing text, wrong types,
  // non-integer forms such as 5.0 or 1e1 even when whole, numbers out of range such as 4294967296
  // or -1, a known key given twice, null for a key that does not take it, invalid UTF-8, a cut-off
  // text, an embedded NUL, and broken syntax even inside an unknown key.
  const std::string rejected[] = {
      "",
      "[]",
      "null",
      "\"{}\"",
      "\xEF\xBB\xBF{}",
      "{} x",
      "{}}",
      "{\"dockBadge\": false, \"menubarIcon\": \"no\"}",
      "{\"dockBadge\": false, \"notify.followUpDays\": 5.0}",
      "{\"notify.followUpDays\": 1e1}",
      "{\"notify.followUpDays\": 1e400}",
      "{\"updateFailures\": -1e400}",
      "{\"notify.followUpDays\": 4294967296}",
      "{\"notify.followUpDays\": \"5\"}",
      "{\"updateFailures\": -1}",
      "{\"autostart\": true, \"autostart\": true}",
      "{\"notifyConsent\": true, \"notifyConsent\": true}",
      "{\"lastSeenVersion\": \"1\", \"lastSeenVersion\": null}",
      "{\"autostart\": null}",
      "{\"theme\": null}",
      "{\"notifyConsent\": null}",
      "{\"updateFailures\": null}",
      "{\"lastSeenVersion\": 1}",
      "{\"quiet.from\": 2300}",
      "{\"autostart\": 1}",
      "{\"Autostart\": true, \"x\": [1,}",
      "{\"lang\": \"\xFF\"}",
      "{\"dockBadge\": false",
      std::string("{}\0", 3),
  };
  for (const std::string& text : rejected) EXPECT_FALSE(parse_prefs_file(text).has_value()) << text;
}

TEST(PrefsJson, ReadsKnownKeysAndDropsUnknownOnes) {
  // Accepted although "extra" appears twice; "Autostart" is unknown because keys are matched with
  // their case, "25:99" is kept unchecked, a null lastSeenVersion reads as unset, and 4294967295
  // is taken for updateFailures.
  auto file = parse_prefs_file(R"( {"notify.followUpDays": 9, "extra": {"a": [1, {"b": null}]}, "extra": 1,
      "Autostart": true, "quiet.from": "25:99", "lastSeenVersion": null, "skippedVersion": "2.1",
      "updateFailures": 4294967295, "notifyConsent": true} )"
                               "\r\n\t");
  ASSERT_TRUE(file.has_value()) << file.error();
  PrefsFile expected;
  expected.settings.notify_follow_up_days = 9;
  expected.settings.quiet_from = "25:99";
  expected.skipped_version = "2.1";
  expected.update_failures = 4294967295;
  expected.notify_consent = true;
  EXPECT_EQ(*file, expected);
  const std::string saved = prefs_file_to_pretty_json(*file);
  // The save keeps none of the dropped keys and no unset optional text.
  EXPECT_EQ(saved.find("extra"), std::string::npos);
  EXPECT_EQ(saved.find("Autostart"), std::string::npos);
  EXPECT_EQ(saved.find("lastSeenVersion"), std::string::npos);
  EXPECT_NE(saved.find("\"notify.followUpDays\": 9,"), std::string::npos);
  EXPECT_EQ(parse_prefs_file(saved).value(), expected);
}

TEST(PrefsJson, KeepsTheKnownSettingsBesideAnUnknownHugeNumber) {
  // 1e400 overflows a double and 400 digits overflow any integer, yet under an unknown key they do
  // not cost the known settings.
  const std::string unknown[] = {"1e400", "-1e400", "[1, {\"x\": 1e99999}]", std::string(400, '7')};
  for (const std::string& value : unknown) {
    const auto file = parse_prefs_file(R"({"dockBadge": false, "future": )" + value + R"(, "lang": "en"})");
    ASSERT_TRUE(file.has_value()) << value << ": " << file.error();
    EXPECT_FALSE(file->settings.dock_badge) << value;
    EXPECT_EQ(file->settings.lang, "en") << value;
  }
}

TEST(PrefsJson, WritesTheExactPrettyForm) {
  PrefsFile file;
  file.settings.quiet_from = std::string("a\"b\\c\x01\x1f\b\f\n\r\t/\x7f");
  file.settings.lang = "укр ü 😀";
  file.settings.notify_follow_up_days = 4294967295;
  file.last_seen_version = "1.0";
  file.update_notified = "2.0";
  file.notify_consent = true;
  file.update_failures = 3;
  // Two-space indent, no trailing newline, and the unset skippedVersion left out.
  const std::string expected =
      "{\n"
      "  \"autostart\": false,\n"
      "  \"menubarIcon\": true,\n"
      "  \"dockBadge\": true,\n"
      "  \"updates.check\": true,\n"
      "  \"updates.install\": false,\n"
      "  \"notify.deadlines\": false,\n"
      "  \"notify.newItems\": false,\n"
      "  \"notify.analysisDone\": false,\n"
      "  \"notify.updates\": false,\n"
      "  \"notify.briefingReady\": false,\n"
      "  \"avatars.contacts\": false,\n"
      "  \"notify.weekly\": false,\n"
      "  \"notify.cleanup\": false,\n"
      "  \"notify.followUp\": false,\n"
      "  \"notify.followUpDays\": 4294967295,\n"
      "  \"notify.remindDue\": true,\n"
      "  \"notify.vip\": false,\n"
      "  \"quiet.enabled\": false,\n"
      "  \"quiet.from\": \"a\\\"b\\\\c\\u0001\\u001f\\b\\f\\n\\r\\t/\x7f\",\n"
      "  \"quiet.to\": \"07:00\",\n"
      "  \"lang\": \"укр ü 😀\",\n"
      "  \"theme\": \"\",\n"
      "  \"lastSeenVersion\": \"1.0\",\n"
      "  \"updateNotified\": \"2.0\",\n"
      "  \"notifyConsent\": true,\n"
      "  \"updateFailures\": 3\n"
      "}";
  EXPECT_EQ(prefs_file_to_pretty_json(file), expected);
  EXPECT_EQ(parse_prefs_file(expected).value(), file);
}

TEST(PrefsJson, WritesTwentyFourToTwentySevenKeys) {
  PrefsFile file;
  // 24 keys when no optional version text is set: the 22 settings plus notifyConsent and
  // updateFailures.
  EXPECT_EQ(json::parse(prefs_file_to_pretty_json(file)).size(), 24u);
  // An empty text is still written: being set, not being empty, decides whether the key appears.
  file.last_seen_version = "";
  file.skipped_version = "1";
  file.update_notified = "2";
  const json all = json::parse(prefs_file_to_pretty_json(file));
  EXPECT_EQ(all.size(), 27u);
  EXPECT_EQ(all["lastSeenVersion"], "");
}

TEST(PrefsJson, WritesACallersInvalidUtf8AsReplacementCharacters) {
  PrefsFile file;
  // The 0xFF byte is written as a replacement character, so the file parses back.
  file.skipped_version = std::string("1.\xFF");
  const auto parsed = parse_prefs_file(prefs_file_to_pretty_json(file));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->skipped_version, "1.\xEF\xBF\xBD");
}

TEST(PrefsJson, ReadsPageNumbersAsUnsigned) {
  struct Case {
    json value;
    std::optional<std::uint64_t> expected;
  };
  // Unsigned numbers and numeric strings count; strings may carry surrounding whitespace,
  // including the multibyte kinds in one case, and one leading '+'. Negative, fractional, mixed,
  // blank, 2^64 and values that are neither number nor string give nullopt; 18446744073709551615,
  // which is 2^64 - 1, is accepted as number and as text.
  const Case cases[] = {
      {json(5), 5},
      {json(5u), 5},
      {json::parse("18446744073709551615"), 18446744073709551615ULL},
      {json("5"), 5},
      {json(" 05 "), 5},
      {json("\t+5\n"), 5},
      {json("\xC2\xA0"
            "5\xE3\x80\x80"),
       5},
      {json(-5), std::nullopt},
      {json::parse("5.0"), std::nullopt},
      {json("-5"), std::nullopt},
      {json("5a"), std::nullopt},
      {json("5 5"), std::nullopt},
      {json("+"), std::nullopt},
      {json(""), std::nullopt},
      {json("   "), std::nullopt},
      {json("18446744073709551616"), std::nullopt},
      {json("18446744073709551615"), 18446744073709551615ULL},
      {json(true), std::nullopt},
      {json(nullptr), std::nullopt},
      {json::array({5}), std::nullopt},
      {json::object({{"a", 5}}), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(pref_as_uint(c.value), c.expected) << c.value.dump();
}

// Damaged variants of a real file: any byte changed, cut or inserted must either be refused or give a record
// that survives its own save unchanged; nothing throws.
TEST(PrefsJson, ArbitraryBytesAreRefusedOrReadConsistently) {
  PrefsFile base;
  base.last_seen_version = "0.9";
  base.settings.lang = "uk";
  const std::string text = prefs_file_to_pretty_json(base) + "\n";
  // A fixed seed gives the same 20,000 variants on every run.
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    std::string damaged = text;
    const std::size_t at = random() % damaged.size();
    // Rounds cycle through four damages: overwrite one byte, cut at a position, insert a byte, or
    // replace the whole text with up to 63 random bytes, an empty text included.
    if (round % 4 == 0) {
      damaged[at] = static_cast<char>(random());
    } else if (round % 4 == 1) {
      damaged.resize(at);
    } else if (round % 4 == 2) {
      damaged.insert(at, 1, static_cast<char>(random()));
    } else {
      damaged.assign(random() % 64, '\0');
      for (char& c : damaged) c = static_cast<char>(random());
    }
    std::expected<PrefsFile, std::string> parsed;
    ASSERT_NO_THROW(parsed = parse_prefs_file(damaged));
    if (parsed) {
      // .value() throws if the saved form is refused, which fails the test just as a mismatch
      // does.
      EXPECT_EQ(parse_prefs_file(prefs_file_to_pretty_json(*parsed)).value(), *parsed) << damaged;
    }
  }
}

}  // namespace
}  // namespace shell::prefs
