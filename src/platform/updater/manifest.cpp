/*
 * Turns the update endpoint's JSON text into a release for this machine, or into "no update".
 * read_release_manifest caps the size, parses strictly, checks the version's form, reads the
 * optional notes and publication time, and compares versions. Only after that does it look up the
 * platform entry and its HTTPS address. platform_key builds that entry's key from uname, and
 * parse_rfc3339 converts the publication time. Every failure text starts with the prefix that bad
 * adds.
 */
#include "platform/updater/manifest.h"

#include <sys/utsname.h>

#include <chrono>
#include <regex>

#include "util/strict_json.h"
#include "util/url.h"
#include "util/version_parts.h"

namespace shell::platform::updater {
namespace {

std::unexpected<std::string> bad(std::string what) {
  return std::unexpected("bad release manifest: " + what);
}

// Digits, separated by dots, with an optional leading "v" and a "-…" or "+…" suffix: what a release names.
bool looks_like_version(const std::string& text) {
  static const std::regex form(R"(v?[0-9]{1,19}(\.[0-9]{1,19}){0,2}([-+][0-9A-Za-z.+-]+)?)");
  return std::regex_match(text, form);
}

}  // namespace

std::string platform_key() {
  utsname name{};
  // When uname fails, a fixed key is returned instead of an error.
  if (uname(&name) != 0) return "linux-unknown";
  return std::string("linux-") + name.machine;
}

std::optional<std::int64_t> parse_rfc3339(std::string_view text) {
  static const std::regex form(
      R"(([0-9]{4})-([0-9]{2})-([0-9]{2})[Tt ]([0-9]{2}):([0-9]{2}):([0-9]{2})(\.[0-9]+)?([Zz]|([+-])([0-9]{2}):([0-9]{2})))");
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_match(text.begin(), text.end(), m, form)) return std::nullopt;
  // Each group used here holds at most four digits, so stoi cannot overflow. The fraction (group
  // 7) is never read.
  auto n = [&](int i) { return std::stoi(m[i].str()); };
  using namespace std::chrono;
  const year_month_day date{year{n(1)}, month{static_cast<unsigned>(n(2))}, day{static_cast<unsigned>(n(3))}};
  // A seconds value of 60 is allowed for a leap second and simply rolls into the next minute.
  if (!date.ok() || n(4) > 23 || n(5) > 59 || n(6) > 60) return std::nullopt;
  // Days since the epoch times 86400, plus the time of day: "1970-01-02T00:00:01Z" gives 86400 + 1
  // = 86401.
  std::int64_t seconds = sys_days(date).time_since_epoch().count() * 86400LL + n(4) * 3600 + n(5) * 60 + n(6);
  // Group 9 is the offset's sign, so it is unmatched for "Z". A "+02:00" time is two hours ahead
  // of UTC and loses 7200 seconds: 10:00+02:00 becomes 08:00 UTC.
  if (m[9].matched) {
    if (n(10) > 23 || n(11) > 59) return std::nullopt;
    const std::int64_t offset = n(10) * 3600 + n(11) * 60;
    seconds += m[9].str() == "+" ? -offset : offset;
  }
  return seconds;
}

std::expected<std::optional<UpdateRelease>, std::string> read_release_manifest(std::string_view text,
                                                                               std::string_view running,
                                                                               std::string_view platform) {
  // Checked before parsing, so an oversized answer costs no JSON work.
  if (text.size() > MANIFEST_MAX_BYTES)
    return bad("larger than " + std::to_string(MANIFEST_MAX_BYTES) + " bytes");
  auto json = util::parse_strict(text);
  if (!json) return bad(json.error());
  if (!json->is_object()) return bad("not an object");
  auto version = util::required_field(*json, "version", util::json_string);
  if (!version) return bad(version.error());
  if (!looks_like_version(*version)) return bad("\"" + *version + "\" is not a version");
  auto notes = util::nullable_field(*json, "notes", util::json_string);
  if (!notes) return bad(notes.error());
  auto date_text = util::nullable_field(*json, "pub_date", util::json_string);
  if (!date_text) return bad(date_text.error());
  std::optional<std::int64_t> pub_date;
  // The outer optional is the field read; the inner one is empty when pub_date is missing or null,
  // which leaves pub_date unset.
  if (*date_text) {
    pub_date = parse_rfc3339(**date_text);
    if (!pub_date) return bad("pub_date is not an RFC 3339 time");
  }
  // The version comparison comes before the platform lookup. A manifest that is not newer
  // therefore yields an empty optional, meaning no update, even when it lacks this machine's
  // entry.
  if (!util::version_is_older(running, *version)) return std::optional<UpdateRelease>{};
  const nlohmann::json* platforms = util::json_member(*json, "platforms");
  const nlohmann::json* entry =
      platforms && platforms->is_object() ? util::json_member(*platforms, platform) : nullptr;
  if (entry == nullptr || !entry->is_object()) return bad("no package for " + std::string(platform));
  auto url = util::required_field(*entry, "url", util::json_string);
  if (!url) return bad(url.error());
  auto signature = util::required_field(*entry, "signature", util::json_string);
  if (!signature) return bad(signature.error());
  auto parts = util::parse_url(*url);
  // Only the address is checked here: it must parse, use https and name a host. The signature text
  // is only checked later, against the package.
  if (!parts || parts->scheme != "https" || !parts->host) return bad("the package address is not HTTPS");
  return UpdateRelease{
      .version = *version, .notes = *notes, .pub_date = pub_date, .url = *url, .signature = *signature};
}

}  // namespace shell::platform::updater
