#pragma once
// What the shell reads from the core's status reply (the reply itself, the badge, the problem count) and the
// time estimate from progress samples. Pure functions; any thread.

#include <chrono>
#include <cstdint>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "state/core_status.h"

namespace shell::status {

// The last line of `text` (from the end) that reads completely as one `Status` object; none otherwise.
std::optional<state::Status> parse_status_reply(std::string_view text);

// The lines of a command's output or a body: split at line feeds (a carriage return before one belongs to the
// break), each trimmed of Unicode white space, last line first.
std::deque<std::string_view> reply_lines_last_first(std::string_view text);

// How many problems `errors` reports: elements of an array, entries of an object, a non-negative integer;
// 0 for anything else.
std::int64_t problem_count(const state::Status& status);
// `account` is present and says signed out.
bool signed_out(const state::Status& status);

state::TrayBadge badge_for_status(const state::Status& status);

// Appends this poll's sample to `samples` (emptied first when the count went back), drops samples older than
// `window`, and gives the minutes left when the samples span at least `min_span`, progress was made and items
// are pending.
std::optional<std::int64_t> estimate_eta_minutes(std::deque<state::EtaSample>& samples,
                                                 const state::Status& status,
                                                 std::chrono::steady_clock::time_point now,
                                                 std::chrono::nanoseconds window,
                                                 std::chrono::nanoseconds min_span);

}  // namespace shell::status
