#pragma once
// The diagnostic log: log/desktop.log in the data directory, one "<unix seconds> <message>\n" per entry.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace shell::main {

// Whole seconds since the Unix epoch by the real-time clock; 0 before the epoch.
std::uint64_t unix_now();

// Appends one entry with a single write, opening (create, append, 0666) and closing the file each time, so
// entries of different threads stay whole. Never fails: the entry is dropped when the folder "log" is
// missing or the write fails. Any thread.
void write_log_line(const std::filesystem::path& data_dir, std::string_view message);

}  // namespace shell::main
