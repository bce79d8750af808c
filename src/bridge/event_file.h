#pragma once
// The calendar event file that open_ics hands to the system: <temporary directory>/brevanto-ics/<name>.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace shell::bridge {

// Writes `content` to `file_name` in the folder "brevanto-ics" of `temp_dir` and returns the file's path.
// The folder is created with mode 0700 (and the temporary directory with its parents when missing); a folder
// that is a symbolic link, not a directory, or not the current user's is refused, and the file itself is
// never reached through a symbolic link. Failures are the system's error texts. Any thread.
std::expected<std::filesystem::path, std::string> write_event_file(const std::filesystem::path& temp_dir,
                                                                   const std::string& file_name,
                                                                   std::string_view content);

}  // namespace shell::bridge
