// The readers of the macOS programs' output in system_figures.h.
#include <limits>

#include "resources/system_figures.h"
#include "util/text.h"

namespace shell::resources {
namespace {

template <class Visit>
void for_each_line(std::string_view text, Visit visit) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    if (!visit(text.substr(0, end))) return;
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

BatteryFigures parse_pmset_batt(std::string_view text) {
  BatteryFigures figures;
  // Decided on the whole text: only the quoted 'Battery Power' source means on battery, so an
  // empty text counts as on AC.
  figures.on_ac = text.find("'Battery Power'") == std::string_view::npos;
  for_each_line(text, [&](std::string_view line) {
    if (line.find("InternalBattery") == std::string_view::npos) return true;
    const auto percent_sign = line.find('%');
    if (percent_sign == std::string_view::npos) return true;
    // Walks left from the first '%' over digits: in "… 87%; discharging" the digits "87" give 87.
    // The first InternalBattery line that yields a number ends the search.
    std::size_t start = percent_sign;
    while (start > 0 && is_digit(line[start - 1])) --start;
    const auto digits = line.substr(start, percent_sign - start);
    if (digits.empty()) return true;
    const auto value = util::parse_decimal(digits, std::numeric_limits<std::int64_t>::max());
    if (!value) return true;
    figures.percent = static_cast<std::int64_t>(*value);
    return false;
  });
  return figures;
}

std::optional<std::uint64_t> vm_stat_page_size(std::string_view text) {
  const std::string_view first = text.substr(0, text.find('\n'));
  constexpr std::string_view MARK = "page size of ";
  const auto at = first.find(MARK);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = first.substr(at + MARK.size());
  // From "… (page size of 16384 bytes)" the text up to the next space gives 16384.
  rest = rest.substr(0, rest.find(' '));
  return util::parse_decimal(rest, std::numeric_limits<std::uint64_t>::max());
}

std::uint64_t vm_stat_value(std::string_view text, std::string_view prefix) {
  std::uint64_t result = 0;
  for_each_line(text, [&](std::string_view line) {
    if (!line.starts_with(prefix)) return true;
    const auto colon = line.rfind(':');
    // The first line with the prefix decides: without a ':' it ends the search with 0. Trailing
    // dots are stripped, so "Pages free:   12345." gives 12345, and a value that fails to parse
    // gives 0.
    if (colon == std::string_view::npos) return false;
    std::string_view value = util::trim_unicode_whitespace(line.substr(colon + 1));
    while (value.ends_with('.')) value.remove_suffix(1);
    result = util::parse_decimal(value, std::numeric_limits<std::uint64_t>::max()).value_or(0);
    return false;
  });
  return result;
}

}  // namespace shell::resources
