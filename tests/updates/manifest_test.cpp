/*
 * Tests reading an update release manifest. The reader gets the manifest text, the running version
 * and a platform key. It returns an error for bad input, an empty value when the release is not
 * newer, or the release fields for a newer release. A second test covers the RFC 3339 timestamp
 * parser used for pub_date.
 */
#include "platform/updater/manifest.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace shell::platform::updater {
namespace {

// Builds a manifest with one platform entry, "linux-test", whose URL can be changed per case.
nlohmann::json manifest(const std::string& version, const std::string& url = "https://u.example/p.tar.gz") {
  return {{"version", version},
          {"notes", "n"},
          {"pub_date", "2026-01-02T03:04:05Z"},
          {"platforms", {{"linux-test", {{"url", url}, {"signature", "sig"}}}}}};
}

TEST(ReleaseManifest, ReadsANewerReleaseAndRefusesBadOnes) {
  auto good = read_release_manifest(manifest("0.10.5").dump(), "0.10.4", "linux-test");
  // The outer check means the read succeeded, and the inner one means a newer release was found.
  ASSERT_TRUE(good && *good) << (good ? "none" : good.error());
  EXPECT_EQ((*good)->version, "0.10.5");
  EXPECT_EQ((*good)->notes, "n");
  // pub_date is read as Unix seconds in UTC.
  EXPECT_EQ((*good)->pub_date, 1767323045);
  EXPECT_EQ((*good)->signature, "sig");

  // A leading "v" on the version is accepted. A missing notes field and a null pub_date both read
  // as empty values, not as errors.
  auto without_notes = manifest("v0.11.0");
  without_notes.erase("notes");
  without_notes["pub_date"] = nullptr;
  auto bare = read_release_manifest(without_notes.dump(), "0.10.4", "linux-test");
  ASSERT_TRUE(bare && *bare);
  EXPECT_FALSE((*bare)->notes);
  EXPECT_FALSE((*bare)->pub_date);

  auto no_platform = manifest("0.10.5");
  no_platform["platforms"] = nlohmann::json::object();
  auto bad_date = manifest("0.10.5");
  bad_date["pub_date"] = "yesterday";
  // Each entry must fail: non-JSON, a non-object, input that is far too large, a version that is
  // not one, a URL that is not https, no entry for the platform, a bad date, and a key given
  // twice.
  const struct {
    const char* what;
    std::string text;
  } bad[] = {
      {"not JSON", "<html>"},
      {"an array", "[]"},
      {"100 MB", std::string(100 << 20, ' ')},
      {"version not a version", manifest("latest").dump()},
      {"version a number", R"({"version": 5})"},
      {"URL of another scheme", manifest("0.10.5", "ftp://u.example/p").dump()},
      {"plain HTTP URL", manifest("0.10.5", "http://u.example/p").dump()},
      {"no entry for this platform", no_platform.dump()},
      {"bad date", bad_date.dump()},
      {"duplicate key", R"({"version":"1.0.0","version":"2.0.0"})"},
  };
  for (const auto& c : bad) {
    auto read = read_release_manifest(c.text, "0.10.4", "linux-test");
    EXPECT_FALSE(read) << c.what;
  }
  // The same version reads successfully but yields no release.
  auto same = read_release_manifest(manifest("0.10.4").dump(), "0.10.4", "linux-test");
  ASSERT_TRUE(same);
  EXPECT_FALSE(*same);
}

TEST(ReleaseManifest, ReadsRfc3339Times) {
  const struct {
    const char* text;
    std::optional<std::int64_t> seconds;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2000-02-29T00:00:00Z", 951782400},
      {"1970-01-01T01:00:00+01:00", 0},
      {"1969-12-31T23:00:00.999-01:00", 0},
      {"2026-02-30T00:00:00Z", std::nullopt},
      {"2026-01-01", std::nullopt},
      {"2026-01-01T24:00:00Z", std::nullopt},
  };
  // Offsets are subtracted to get UTC. "+01:00" at 01:00 gives 0, and "-01:00" at 23:00 the day
  // before gives 0 once the fraction is dropped. A leap day in a year divisible by 400 is
  // accepted. Day 30 of February, a date without a time, and hour 24 are all refused.
  for (const auto& c : cases) EXPECT_EQ(parse_rfc3339(c.text), c.seconds) << c.text;
}

}  // namespace
}  // namespace shell::platform::updater
