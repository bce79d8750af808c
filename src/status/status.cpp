/*
 * Turns the core's status reply into a Status record and derives the tray badge, problem count and
 * time estimate from it. parse_status_reply walks the reply's lines from the last, parses those
 * starting with a brace as strict JSON, and keeps the first whose object read_status reads
 * completely. read_status reads plain fields through read_into and optional ones through
 * read_nullable, with read_account and read_theme for the nested objects.
 */
#include "status/status.h"

#include <cmath>
#include <limits>

#include "util/strict_json.h"
#include "util/text.h"

namespace shell::status {
namespace {

using nlohmann::json;
using util::json_bool;
using util::json_string;

// Accepts any integer that fits in int64, since the full range is passed as the bounds.
constexpr auto INT64 = [](const json& value) {
  return util::json_int(value, std::numeric_limits<std::int64_t>::min(),
                        std::numeric_limits<std::int64_t>::max());
};

// Reads one known key; false when its value is unreadable. Unknown keys are skipped by the callers.
template <class T, class Read>
bool read_into(const json& object, std::string_view key, Read read, T& out) {
  // On failure `out` is left as it was.
  auto value = util::field(object, key, read, out);
  if (!value) return false;
  out = std::move(*value);
  return true;
}

// Same contract as read_into, for keys whose value may be null.
template <class T, class Read>
bool read_nullable(const json& object, std::string_view key, Read read, std::optional<T>& out) {
  auto value = util::nullable_field(object, key, read);
  if (!value) return false;
  out = std::move(*value);
  return true;
}

// A non-object or an unreadable signedIn rejects the account, and with it the whole status line.
std::expected<state::Account, std::string> read_account(const json& value) {
  if (!value.is_object()) return std::unexpected(std::string("not an object"));
  state::Account account;
  if (!read_into(value, "signedIn", json_bool, account.signed_in))
    return std::unexpected(std::string("signedIn"));
  return account;
}

std::expected<state::Theme, std::string> read_theme(const json& value) {
  if (!value.is_object()) return std::unexpected(std::string("not an object"));
  state::Theme theme;
  if (!read_into(value, "id", json_string, theme.id) ||
      !read_nullable(value, "icon", json_string, theme.icon))
    return std::unexpected(std::string("theme"));
  return theme;
}

// Keeps `errors` as any JSON value; problem_count decides what it counts for.
std::expected<json, std::string> read_any(const json& value) { return value; }

// The && chain stops at the first key that fails, and any failure rejects the line so the caller
// tries an earlier one.
std::optional<state::Status> read_status(const json& value) {
  if (!value.is_object()) return std::nullopt;
  state::Status s;
  const bool ok =
      read_into(value, "percent", INT64, s.percent) && read_into(value, "done", INT64, s.done) &&
      read_into(value, "pending", INT64, s.pending) && read_into(value, "failed", INT64, s.failed) &&
      read_into(value, "paused", json_bool, s.paused) && read_into(value, "syncing", json_bool, s.syncing) &&
      read_into(value, "awaitingMe", INT64, s.awaiting_me) &&
      read_nullable(value, "errors", read_any, s.errors) &&
      read_nullable(value, "errorText", json_string, s.error_text) &&
      read_nullable(value, "analysisWaits", json_string, s.analysis_waits) &&
      read_nullable(value, "account", read_account, s.account) &&
      read_nullable(value, "theme", read_theme, s.theme);
  if (!ok) return std::nullopt;
  return s;
}

}  // namespace

// Lines are views into `text` and are pushed to the front. Example: "a\r\nb" gives "b", "a". A
// trailing line feed adds no empty line.
std::deque<std::string_view> reply_lines_last_first(std::string_view text) {
  std::deque<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // A carriage return is removed only before a line feed; on the last line it is left to the
    // trim.
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_front(util::trim_unicode_whitespace(line));
    start = end + 1;
  }
  return lines;
}

std::optional<state::Status> parse_status_reply(std::string_view text) {
  // When several lines read as a status, the one nearest the end wins.
  for (const auto line : reply_lines_last_first(text)) {
    if (!line.starts_with('{')) continue;
    auto value = util::parse_strict(line);
    if (!value) continue;
    if (auto status = read_status(*value)) return status;
  }
  return std::nullopt;
}

// Example: an array or object of 2 gives 2, 5 gives 5, and -3 gives 0. An unsigned value above the
// int64 maximum gives 0, as do floats, strings, booleans and null.
std::int64_t problem_count(const state::Status& status) {
  if (!status.errors) return 0;
  const json& errors = *status.errors;
  if (errors.is_array() || errors.is_object()) return static_cast<std::int64_t>(errors.size());
  // Unsigned is tested first so that a large non-negative value is never read as a signed one.
  if (errors.is_number_unsigned()) {
    const auto n = errors.get<std::uint64_t>();
    return n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? static_cast<std::int64_t>(n)
               : 0;
  }
  if (errors.is_number_integer()) return std::max<std::int64_t>(errors.get<std::int64_t>(), 0);
  return 0;
}

bool signed_out(const state::Status& status) { return status.account && !status.account->signed_in; }

// Order sets priority: signed out or a problem beats paused, paused beats syncing, and syncing
// beats the pending count. Example: 0 pending and not syncing gives all_done even when analysis
// waits.
state::TrayBadge badge_for_status(const state::Status& status) {
  if (signed_out(status) || problem_count(status) > 0) return state::TrayBadge::needs_help;
  if (status.paused) return state::TrayBadge::paused_or_waiting;
  if (status.syncing) return state::TrayBadge::working;
  if (status.pending < 1) return state::TrayBadge::all_done;
  if (status.analysis_waits && !status.analysis_waits->empty()) return state::TrayBadge::paused_or_waiting;
  return state::TrayBadge::working;
}

std::optional<std::int64_t> estimate_eta_minutes(std::deque<state::EtaSample>& samples,
                                                 const state::Status& status,
                                                 std::chrono::steady_clock::time_point now,
                                                 std::chrono::nanoseconds window,
                                                 std::chrono::nanoseconds min_span) {
  // Wrapping sums of absurd counts are the core's problem, not a reason to stop.
  const auto processed = static_cast<std::int64_t>(static_cast<std::uint64_t>(status.done) +
                                                   static_cast<std::uint64_t>(status.failed));
  // A count below the last sample would make the gain negative, so history starts again from this
  // sample.
  if (!samples.empty() && processed < samples.back().processed) samples.clear();
  samples.push_back({now, processed});
  while (now - samples.front().at > window) samples.pop_front();
  const auto span = samples.back().at - samples.front().at;
  const double gained = static_cast<double>(samples.back().processed) - samples.front().processed;
  // A single sample spans zero, so an estimate needs history of at least min_span, some progress
  // and pending items.
  if (span < min_span || gained <= 0 || status.pending <= 0) return std::nullopt;
  const double seconds = std::chrono::duration<double>(span).count();
  // Example: 100 processed at 0 s and 160 at 120 s with 90 pending gives a rate of 0.5 per second,
  // 180 s, and so 3 minutes.
  const double rate = gained / seconds;
  const double minutes = std::ceil(static_cast<double>(status.pending) / rate / 60.0);
  // An infinite or huge quotient from a tiny rate saturates at the int64 maximum instead of
  // overflowing the cast.
  if (!(minutes < 9.2e18)) return std::numeric_limits<std::int64_t>::max();
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(minutes));
}

}  // namespace shell::status
