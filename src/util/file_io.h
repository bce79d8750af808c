#pragma once
// Whole-file reads and writes with close-on-exec descriptors. Failures carry the system's text
// ("… (os error N)"). Any thread.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace shell::util {

// The whole content of the file.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

// Whether a write waits, before it closes the file, until the data is on the disk (fsync).
enum class DiskSync { wait, skip };

// Creates or truncates the file (mode 0666 before the umask), writes all of `content` and, unless `sync` is
// skip, flushes it to the disk before closing, so that a rename that follows never publishes a partly
// written file, even after a loss of power.
std::expected<void, std::string> write_whole_file(const std::filesystem::path& path, std::string_view content,
                                                  DiskSync sync = DiskSync::wait);

// Replaces the file whole: writes `content` as write_whole_file does to the temporary file "<path>.tmp"
// beside it, then renames that over `path`. Whoever reads `path`, even after a kill of this process or a
// failed write, finds the earlier content or the new one, never a part; with `sync` skip that holds only
// while the system runs (after a loss of power the file may be empty). On failure the temporary file is
// removed and the earlier file, if any, stays as it was.
std::expected<void, std::string> replace_whole_file(const std::filesystem::path& path,
                                                    std::string_view content, DiskSync sync = DiskSync::wait);

}  // namespace shell::util
