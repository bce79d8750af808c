#pragma once
// The core's status reply, what the menu-bar icon makes of it (badge, problem count), and the progress
// samples of the time estimate. Pure functions; any thread.

#include <chrono>
#include <cstdint>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace shell::status {

struct Account {
  bool signed_in = false;
};

struct Theme {
  std::string id;
  std::optional<std::string> icon;
};

struct Status {
  std::int64_t percent = 0;
  std::int64_t done = 0;
  std::int64_t pending = 0;
  std::int64_t failed = 0;
  bool paused = false;
  bool syncing = false;
  std::int64_t awaiting_me = 0;
  std::optional<nlohmann::json> errors;
  std::optional<std::string> error_text;
  std::optional<std::string> analysis_waits;
  std::optional<Account> account;
  std::optional<Theme> theme;
};

// The badge drawn on the menu-bar icon; the values are what the tray stores as its last badge.
enum class TrayBadge : std::uint8_t { working = 0, all_done = 1, needs_help = 2, paused_or_waiting = 3 };
inline constexpr std::uint8_t NO_BADGE = 255;

struct EtaSample {
  std::chrono::steady_clock::time_point at;
  std::int64_t processed = 0;  // done + failed
};

// The last line of `text` (from the end) that reads completely as one `Status` object; none otherwise.
std::optional<Status> parse_status_reply(std::string_view text);

// The lines of a command's output or a body: split at line feeds (a carriage return before one belongs to the
// break), each trimmed of Unicode white space, last line first.
std::deque<std::string_view> reply_lines_last_first(std::string_view text);

// How many problems `errors` reports: elements of an array, entries of an object, a non-negative integer;
// 0 for anything else.
std::int64_t problem_count(const Status& status);
// `account` is present and says signed out.
bool signed_out(const Status& status);

TrayBadge badge_for_status(const Status& status);

// Appends this poll's sample to `samples` (emptied first when the count went back), drops samples older than
// `window`, and gives the minutes left when the samples span at least `min_span`, progress was made and items
// are pending.
std::optional<std::int64_t> estimate_eta_minutes(std::deque<EtaSample>& samples, const Status& status,
                                                 std::chrono::steady_clock::time_point now,
                                                 std::chrono::nanoseconds window,
                                                 std::chrono::nanoseconds min_span);

}  // namespace shell::status
