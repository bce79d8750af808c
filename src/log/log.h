#pragma once
// The diagnostic log: log/desktop.log in the data directory, one "<unix seconds> <message>\n" per entry,
// the message with its control characters escaped.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace shell::log {

// Whole seconds since the Unix epoch by the real-time clock; 0 before the epoch.
std::uint64_t unix_now();

// The message as one line of the log: line feed, carriage return and tab become "\n", "\r" and "\t", every
// other control character (the rest of U+0000..U+001F, and DEL) becomes "\xNN" with two lower-case hex
// digits, and the C1 controls (U+0080..U+009F) and U+2028 / U+2029, which some readers also take as line
// breaks, become "\uNNNN" with four; everything else, backslashes, other non-ASCII text and bytes that are
// not UTF-8 included, stays as it is. Pure; any thread.
std::string escape_log_text(std::string_view message);

// Appends one entry with a single write, opening (create, append, 0666) and closing the file each time, so
// entries of different threads stay whole. The message is written through escape_log_text, so whatever a
// page, the core or a file put into it, an entry is exactly one line. Never fails: the entry is dropped when
// the folder "log" is missing or the write fails. Any thread.
void write_log_line(const std::filesystem::path& data_dir, std::string_view message);

}  // namespace shell::log
