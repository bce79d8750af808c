#pragma once
// The record of the notifications a run has shown, kept in a file of the runtime folder so that the next
// run can close what an earlier one left on screen, even after that one was killed. Each line names the
// notification service's bus name (its unique name, which a restarted service never gets again) and the
// notification's identifier: a later run closes only what the same service instance still shows.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace shell::platform::linux {

// "$XDG_RUNTIME_DIR/<identifier>-notifications"; none (empty path) without a runtime folder or a usable
// identifier.
std::filesystem::path shown_notices_file(const std::string& identifier);

// Appends one shown notification to the record (created with mode 0600). One write per line keeps lines of
// concurrent callers whole. Any thread. Fails with the system's text.
std::expected<void, std::string> record_shown_notice(const std::filesystem::path& file,
                                                     const std::string& service, std::uint32_t id);

// Takes the record away (moves it aside, reads it, removes it) and gives the identifiers that `service`
// showed, in the order shown; lines of another service or that do not read are dropped. A missing record
// gives none. Any thread; notices recorded while this runs land in a new record.
std::vector<std::uint32_t> take_shown_notices(const std::filesystem::path& file, const std::string& service);

}  // namespace shell::platform::linux
