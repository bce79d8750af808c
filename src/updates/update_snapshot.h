#pragma once
// The page's view of the update state and its JSON text, and the time format of the check and release
// dates. Any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "state/update_state.h"
#include "util/version_parts.h"

namespace shell::updates {

using util::parse_version_parts;
using util::version_is_older;

struct DownloadFigures {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  bool finished = false;
};

struct UpdateSnapshot {
  std::optional<std::string> checked_at;
  std::optional<state::AvailableUpdate> available;
  std::optional<std::string> skipped;
  bool installing = false;
  std::optional<DownloadFigures> download;  // none unless a download is shown
};

// Copies the page record under its lock and reads the flags and figures (each by itself).
UpdateSnapshot update_state_snapshot(state::UpdateState& state);

// {"checkedAt":…,"available":{"version","date","notes"}|null,"skipped":…,"installing":…,
//  "download":{"done","total","finished"}|null}: compact, keys in this order, objects inside the notes
//  sorted.
std::string update_state_to_json(const UpdateSnapshot& snapshot);

// "YYYY-MM-DDTHH:MM:SSZ" of Unix seconds (negative times fall before 1970), proleptic Gregorian.
std::string format_iso8601_utc(std::int64_t seconds);

}  // namespace shell::updates
