#pragma once
// The core's status reply as a record, the badge the menu-bar icon draws from it, and one progress sample of
// the time estimate. Plain values; any thread.

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace shell::state {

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

}  // namespace shell::state
