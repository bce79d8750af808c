/*
 * Pure checks on what the page may hand to the system. External addresses are judged by a
 * hand-parsed scheme and, for http and https, by a URL parse that must find a non-empty host.
 * Event file names are reduced to a small character set, and event contents are checked by size
 * and by their opening and closing calendar lines.
 */
#include "bridge/open_rules.h"

#include <algorithm>

#include "util/url.h"

namespace shell::bridge {
namespace {

constexpr std::size_t MAX_ICS_NAME = 64;
// 17 is exactly the length of the required opening line, "BEGIN:VCALENDAR" (15) plus CRLF (2).
constexpr std::size_t MIN_ICS_CONTENT = 17;
constexpr std::size_t MAX_ICS_CONTENT = 65536;

// Bytes below 0x20 and DEL count; bytes of 0x80 and above, as in UTF-8, pass because the cast
// compares them unsigned.
bool has_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The scheme before the first ":", lower-cased; none when the text has no scheme of URL syntax.
std::optional<std::string> scheme_of(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !ascii_alpha(url[0])) return std::nullopt;
  std::string scheme;
  for (const char c : url.substr(0, colon)) {
    // Any other byte before the colon, such as "/" in "a/b:c", means the text has no scheme.
    if (!ascii_alpha(c) && !ascii_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return scheme;
}

}  // namespace

bool external_url_allowed(std::string_view url) {
  if (has_control(url)) return false;
  const auto scheme = scheme_of(url);
  if (!scheme) return false;
  // libcurl refuses the opaque "mailto:" form, so it is recognised by its scheme alone.
  if (*scheme == "mailto") return true;
  if (*scheme != "http" && *scheme != "https") return false;
  // The address must parse with a host that is present and non-empty; spaces alone do not make the
  // parse fail.
  const auto parts = util::parse_url(url, {.allow_space = true});
  return parts && parts->host && !parts->host->empty();
}

std::optional<std::string> ics_file_name(std::string_view name) {
  // Only one ".ics" is removed, e.g. "a.ics.ics" leaves "a.ics", whose dot then fails the
  // character check; "x.ICS" keeps its suffix and fails the same way.
  if (name.size() >= 4 && name.ends_with(".ics")) name.remove_suffix(4);
  if (name.empty() || name.size() > MAX_ICS_NAME) return std::nullopt;
  const bool allowed = std::all_of(name.begin(), name.end(), [](char c) {
    return ascii_alpha(c) || ascii_digit(c) || c == '-' || c == '_';
  });
  if (!allowed) return std::nullopt;
  return std::string(name) + ".ics";
}

bool ics_content_valid(std::string_view content) {
  if (content.size() < MIN_ICS_CONTENT || content.size() > MAX_ICS_CONTENT) return false;
  if (!content.starts_with("BEGIN:VCALENDAR\r\n")) return false;
  // Trailing white space, including a final CRLF, is skipped before the closing line is compared.
  const auto end = content.find_last_not_of(" \t\r\n\f\v");
  return end != std::string_view::npos && content.substr(0, end + 1).ends_with("END:VCALENDAR");
}

}  // namespace shell::bridge
