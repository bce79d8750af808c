#pragma once
// Semantic versions ("MAJOR.MINOR.PATCH[-pre.release][+build]"): parsing and writing.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace shell::config
