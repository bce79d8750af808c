/*
 * Parses strict semantic versions and writes them back. parse_semver peels the build suffix at the
 * first "+" before looking for a "-", so a hyphen inside build identifiers is never taken for a
 * pre-release. The pre-release is then cut at the first "-" of what remains, and the three
 * dot-separated core numbers are checked last. Any failing part gives the same message naming the
 * whole text. For "1.2.3-rc.1+b.05" the build is ["b","05"], the pre-release ["rc","1"] and the
 * core 1, 2, 3, and to_string gives the same text back.
 */
#include "config/semver.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace shell::config {
namespace {

bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Always returns at least one part: "" gives one empty part and "1..2" gives an empty middle part,
// which every caller rejects. The last part is taken when find returns npos, since substr clamps
// the length.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// A non-empty run of decimal digits that fits a u64 (leading zeros allowed).
std::optional<std::uint64_t> decimal(std::string_view s) {
  if (s.empty() || !all_digits(s)) return std::nullopt;
  std::uint64_t value = 0;
  // A run of digits too large for 64 bits, such as "18446744073709551616", makes from_chars report
  // out of range, so it fails here rather than wrapping.
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// A semantic version's number: no leading zeros.
std::optional<std::uint64_t> number(std::string_view s) {
  // "0" alone passes; "01" fails before any digit is read.
  if (s.size() > 1 && s[0] == '0') return std::nullopt;
  return decimal(s);
}

// Pre-release identifiers that are numeric may not have leading zeros; build identifiers may.
std::optional<std::vector<std::string>> identifiers(std::string_view text, bool numeric_strict) {
  std::vector<std::string> out;
  for (std::string_view part : split_dots(text)) {
    if (part.empty() || !identifier_chars(part)) return std::nullopt;
    // With numeric_strict off, build identifiers such as "001" are kept.
    if (numeric_strict && all_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
    out.emplace_back(part);
  }
  return out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : ".") + part;
  return out;
}

}  // namespace

std::string SemVer::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + join(pre_release);
  if (!build.empty()) out += "+" + join(build);
  return out;
}

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  auto invalid = [&] { return std::unexpected("\"" + std::string(text) + "\" is not a semantic version"); };
  SemVer version;
  std::string_view rest = text;
  if (std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    auto build = identifiers(rest.substr(plus + 1), false);
    if (!build) return invalid();
    version.build = std::move(*build);
    rest = rest.substr(0, plus);
  }
  if (std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    auto pre = identifiers(rest.substr(dash + 1), true);
    if (!pre) return invalid();
    version.pre_release = std::move(*pre);
    rest = rest.substr(0, dash);
  }
  auto core = split_dots(rest);
  if (core.size() != 3) return invalid();
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return invalid();
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

}  // namespace shell::config
