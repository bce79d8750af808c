/*
 * Parses ps output lines into ProcRow values. split_words splits at Unicode white space by asking
 * the trimming helper whether a 1–3 byte prefix is white space. parse_line takes pid, ppid, rss
 * and time from the first four words and joins the rest as the command. next_ps_row walks the text
 * line by line, skipping lines that do not parse, and parse_ps_rows collects every row.
 * is_model_server matches a command's program name against a fixed prefix, ignoring ASCII case.
 */
#include "resources/ps_rows.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "util/text.h"

namespace shell::resources {
namespace {

// The length of the white-space character that starts `text`, or 0. The trimming helper knows the Unicode
// White_Space set; a character is white space exactly when trimming it leaves nothing.
std::size_t space_at(std::string_view text) {
  // The shortest prefix of up to 3 bytes that trims to nothing wins, e.g. a plain blank gives 1.
  for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length)
    if (util::trim_unicode_whitespace(text.substr(0, length)).empty()) return length;
  return 0;
}

// A decimal floating-point number with an optional sign, filling the whole text.
std::optional<double> parse_float(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // One leading '+' is allowed, but '+-5' and '++5' are refused; from_chars itself accepts a '-'
    // and never a '+'.
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text, so '1.5x' is refused.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<pid_t> parse_pid(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // After one '+' is removed, an empty text or a second '+' is refused; a leading '-' is left for
  // from_chars to accept.
  if (text.empty() || text.starts_with('+')) return std::nullopt;
  std::int32_t value = 0;
  // Values outside the 32-bit range fail with result_out_of_range.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<ProcRow> parse_line(std::string_view line) {
  const auto words = split_words(line);
  // A line needs at least the four numeric columns; with no more words the command stays empty.
  if (words.size() < 4) return std::nullopt;
  const auto pid = parse_pid(words[0]);
  const auto ppid = parse_pid(words[1]);
  const auto rss = util::parse_decimal(words[2], std::numeric_limits<std::uint64_t>::max());
  const auto time = parse_ps_time(words[3]);
  if (!pid || !ppid || !rss || !time) return std::nullopt;
  ProcRow row{*pid, *ppid, *rss, *time, {}};
  // Words after the fourth are joined with single blanks, so runs of white space inside a command
  // collapse.
  for (std::size_t i = 4; i < words.size(); ++i) {
    if (i > 4) row.command += ' ';
    row.command += words[i];
  }
  return row;
}

}  // namespace

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // A white-space character closes the current word, if there is one, and is skipped whole, so a
    // multi-byte space is never split.
    if (const std::size_t space = space_at(text.substr(i))) {
      if (i > start) words.push_back(text.substr(start, i - start));
      i += space;
      start = i;
    } else {
      ++i;
    }
  }
  // The last word has no trailing space to close it.
  if (text.size() > start) words.push_back(text.substr(start));
  return words;
}

std::optional<double> parse_ps_time(std::string_view text) {
  double days = 0;
  // Text before the first '-' counts days, e.g. '2-03:04:05' gives 2*86400 + 3*3600 + 4*60 + 5 =
  // 183845 seconds.
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    const auto parsed = parse_float(text.substr(0, dash));
    if (!parsed) return std::nullopt;
    days = *parsed * 86400;
    text.remove_prefix(dash + 1);
  }
  double clock = 0;
  while (true) {
    const auto colon = text.find(':');
    const auto piece = parse_float(text.substr(0, colon));
    if (!piece) return std::nullopt;
    // Each colon-separated piece multiplies the total so far by 60, so '1:30' gives 90 and
    // '1:00:00' gives 3600; any further pieces keep multiplying.
    clock = clock * 60 + *piece;
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
  }
  return days + clock;
}

std::optional<ProcRow> next_ps_row(std::string_view& text) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // npos means the last line has no newline, so the whole rest is consumed.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (auto row = parse_line(line)) return row;
  }
  return std::nullopt;
}

std::vector<ProcRow> parse_ps_rows(std::string_view text) {
  std::vector<ProcRow> rows;
  while (auto row = next_ps_row(text)) rows.push_back(std::move(*row));
  return rows;
}

bool is_model_server(std::string_view command) {
  const auto words = split_words(command);
  if (words.empty()) return false;
  std::string_view name = words.front();
  // Both '/' and '\' end a path component; only the text after the last one is compared.
  if (const auto slash = name.find_last_of("/\\"); slash != std::string_view::npos)
    name.remove_prefix(slash + 1);
  constexpr std::string_view PREFIX = "ollama";
  if (name.size() < PREFIX.size()) return false;
  // Only the prefix's length is compared, with ASCII capitals in the name lower-cased, so a longer
  // name that starts with the prefix also matches.
  return std::equal(PREFIX.begin(), PREFIX.end(), name.begin(),
                    [](char p, char c) { return p == (c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c); });
}

}  // namespace shell::resources
