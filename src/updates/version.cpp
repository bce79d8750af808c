/*
 * Turns version text such as "v1.2.3-beta" into at most three numbers and orders two versions by
 * comparing those number lists element by element.
 */
#include "updates/version.h"

#include <algorithm>
#include <charconv>

namespace shell::updates {
namespace {

// A piece that is empty, holds any non-digit or overflows 64 bits counts as 0, so "1.x.3" parses
// as 1, 0, 3.
std::uint64_t piece_number(std::string_view piece) {
  std::uint64_t value = 0;
  if (piece.empty() || !std::ranges::all_of(piece, [](char c) { return c >= '0' && c <= '9'; })) return 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  return error == std::errc() && end == piece.data() + piece.size() ? value : 0;
}

}  // namespace

std::vector<std::uint64_t> parse_version_parts(std::string_view text) {
  while (text.starts_with('v')) text.remove_prefix(1);
  std::vector<std::uint64_t> parts;
  // The loop takes at most three pieces, and '-' and '+' cut like '.', so "1.2.3-rc.4" gives 1, 2,
  // 3 and "2" gives only 2.
  while (parts.size() < 3) {
    const auto cut = text.find_first_of(".-+");
    parts.push_back(piece_number(text.substr(0, cut)));
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + 1);
  }
  return parts;
}

// A list that is a prefix of the other is older: "1.2" is older than "1.2.0"; equal lists give
// false.
bool version_is_older(std::string_view a, std::string_view b) {
  return std::ranges::lexicographical_compare(parse_version_parts(a), parse_version_parts(b));
}

}  // namespace shell::updates
