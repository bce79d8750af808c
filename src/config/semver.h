#pragma once
// Version texts: strict semantic versions ("MAJOR.MINOR.PATCH[-pre.release][+build]"), parsed and written,
// and the loose forms that releases and preferences carry ("v1.2.3", "1.2-beta"), parsed and compared.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "util/version_parts.h"

namespace shell::config {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers after "-"
  std::vector<std::string> build;        // dot-separated identifiers after "+"

  bool operator==(const SemVer&) const = default;
  std::string to_string() const;
};

// Fails with a message naming the text when it is not a semantic version (no leading zeros in numbers,
// identifiers of [0-9A-Za-z-] and never empty).
std::expected<SemVer, std::string> parse_semver(std::string_view text);

// The loose forms are read by the one parser of util (re-exported here for the configuration's callers).
using util::parse_version_parts;
using util::version_is_older;

}  // namespace shell::config
