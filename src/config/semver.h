#pragma once
// Version texts: strict semantic versions ("MAJOR.MINOR.PATCH[-pre.release][+build]"), parsed and written,
// and the loose forms that releases and preferences carry ("v1.2.3", "1.2-beta"), parsed and compared.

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

// One to three numbers: leading lower-case "v"s dropped, split at '.', '-' and '+', at most three pieces
// kept, each a decimal u64 or 0 when empty, not all digits or too large. The empty text gives [0]. Pure.
std::vector<std::uint64_t> parse_version_parts(std::string_view text);

// True when `a` is older than `b`: the first differing number decides; a list that is a prefix of the other
// is the older one; equal lists are not older. Pure.
bool version_is_older(std::string_view a, std::string_view b);

}  // namespace shell::config
