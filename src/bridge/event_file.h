#pragma once
// The calendar event file that open_ics hands to the system: <folder of the user's own>/brevanto-ics/<name>.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace shell::bridge {

// Where event files go: "brevanto-ics" in $XDG_RUNTIME_DIR when that is an absolute path, else in the data
// directory. Both belong to the user alone, unlike a shared temporary directory where another user could
// take the name first. Reads the environment; any thread.
std::filesystem::path event_folder(const std::filesystem::path& data_dir);

// Writes `content` to `file_name` in `folder` (from event_folder) and returns the file's path. The folder is
// created with mode 0700 (its parent with missing parents first); a folder that is a symbolic link, not a
// directory, not the current user's, or writable by group or others is refused, and the file itself is never
// reached through a symbolic link. Failures are the system's error texts. Any thread.
std::expected<std::filesystem::path, std::string> write_event_file(const std::filesystem::path& folder,
                                                                   const std::string& file_name,
                                                                   std::string_view content);

}  // namespace shell::bridge
