/*
 * Reads loose version texts into lists of numbers and orders them by comparing those lists
 * lexicographically.
 */
#include "util/version_parts.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace shell::util {
namespace {

// A non-empty run of decimal digits that fits a u64; anything else is none.
std::optional<std::uint64_t> decimal(std::string_view s) {
  if (s.empty() || !std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t value = 0;
  // from_chars reports a value past u64 as an error, which becomes none.
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace

std::vector<std::uint64_t> parse_version_parts(std::string_view text) {
  while (text.starts_with('v')) text.remove_prefix(1);
  std::vector<std::uint64_t> parts;
  while (parts.size() < 3) {
    // E.g. "v1.2-beta" gives pieces 1 and 2, then "beta", which is not digits, so [1, 2, 0]; a
    // fourth piece is never read.
    const auto cut = text.find_first_of(".-+");
    parts.push_back(decimal(text.substr(0, cut)).value_or(0));
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + 1);
  }
  return parts;
}

bool version_is_older(std::string_view a, std::string_view b) {
  // By the prefix rule "1.2" ([1, 2]) is older than "1.2.0" ([1, 2, 0]).
  return std::ranges::lexicographical_compare(parse_version_parts(a), parse_version_parts(b));
}

}  // namespace shell::util
