#pragma once
// Running a system program (ps, pmset) for its standard output. Any thread.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace shell::process {

// Outputs longer than this are refused (a process list of the biggest machine stays far below).
inline constexpr std::size_t PROGRAM_OUTPUT_LIMIT = 32 << 20;

// Runs `program` with `args` (no shell; standard input and error on /dev/null, every other descriptor
// closed) and returns its whole standard output; the exit status is not looked at. Fails when the program
// cannot be started, prints more than PROGRAM_OUTPUT_LIMIT, or has not closed its output within `timeout`
// (it is then killed). The child is always waited for.
std::expected<std::string, std::string> program_output(const std::filesystem::path& program,
                                                       const std::vector<std::string>& args,
                                                       std::chrono::milliseconds timeout);

}  // namespace shell::process
