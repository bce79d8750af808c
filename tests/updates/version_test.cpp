/*
 * Pins down how config/semver.h reads loose version texts into number lists and how it orders two
 * versions.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/semver.h"

namespace shell::config {
namespace {

// Lowercase leading v's are skipped but "V" and a space are not, parts past the third are dropped,
// "1.2-beta" and "1.2." both end in a 0, and an overflowing part reads as 0.
TEST(VersionParts, ParseLooseTexts) {
  const struct {
    std::string text;
    std::vector<std::uint64_t> parts;
  } cases[] = {
      {"v1.2.3", {1, 2, 3}},
      {"vv2", {2}},
      {"1.2.3.4", {1, 2, 3}},
      {"1.2.3-beta.1", {1, 2, 3}},
      {"1.2-beta", {1, 2, 0}},
      {"1.2.", {1, 2, 0}},
      {"V1.2", {0, 2}},
      {" 1.2", {0, 2}},
      {"", {0}},
      {"1." + std::string(20, '9'), {1, 0}},
      {"18446744073709551615", {18446744073709551615u}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version_parts(c.text), c.parts) << '"' << c.text << '"';
}

// When the numbers are equal, the part count decides, so "1.2" is older than "1.2.0".
TEST(VersionParts, OlderComparesNumbersThenLength) {
  const struct {
    const char* a;
    const char* b;
    bool older;
  } cases[] = {
      {"0.10.3", "0.10.4", true}, {"0.10.4", "0.10.4", false}, {"0.10.4", "0.10.3", false},
      {"0.9.9", "0.10.0", true},  {"1.2", "1.2.0", true},      {"1.2.0", "1.2", false},
      {"v1.2.3", "1.2.3", false}, {"", "0.0.1", true},
  };
  for (const auto& c : cases) EXPECT_EQ(version_is_older(c.a, c.b), c.older) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace shell::config
