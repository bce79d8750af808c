#pragma once
// The record of the notifications still on screen, kept in a file of the runtime folder so that the next
// run can close what an earlier one left there, even after that one was killed. Each line names the
// notification service's bus name (its unique name, which a restarted service never gets again) and the
// notification's identifier: a later run closes only what the same service instance still shows. The record
// is replaced whole on every change and holds at most SHOWN_NOTICES_MAX lines; it is never read or written
// through a symbolic link planted at its path.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace shell::platform::linux {

// The most notifications the record names: more than the notification poller can show in the time a click
// on one of them is still awaited.
inline constexpr std::size_t SHOWN_NOTICES_MAX = 1024;

struct ShownNotice {
  std::string service;  // the service's unique bus name when it showed the notification
  std::uint32_t id = 0;
  bool operator==(const ShownNotice&) const = default;
};

// "$XDG_RUNTIME_DIR/<identifier>-notifications"; none (empty path) without a runtime folder or a usable
// identifier.
std::filesystem::path shown_notices_file(const std::string& identifier);

// The notifications the record names, in its order: the first SHOWN_NOTICES_MAX lines that read; lines
// beyond them are not looked at. A missing record, one that is not a regular file (a symbolic link among
// them) or one that cannot be read gives none. Any thread.
std::vector<ShownNotice> read_shown_notices(const std::filesystem::path& file);

// Replaces the record whole with the last SHOWN_NOTICES_MAX of `shown` (mode 0600), through a temporary
// file beside it, so that a reader finds the earlier record or the new one; an empty list removes it. A
// symbolic link at the record's path is replaced, never written through; one at the temporary file's path
// is removed first. Callers serialise their calls for one file. Fails with the system's text.
std::expected<void, std::string> write_shown_notices(const std::filesystem::path& file,
                                                     const std::vector<ShownNotice>& shown);

}  // namespace shell::platform::linux
