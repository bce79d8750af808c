#pragma once
// One-shot runs of the core's command line: start, drain the standard output on a reader thread, wait within
// an optional time-out, and keep a transcript in the label's log file when asked.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/child_output.h"
#include "process/child_process.h"
#include "state/core_context.h"

namespace shell::core {

// The result of a one-shot run that ended by itself.
struct CliOutput {
  std::optional<std::int32_t> code;  // the exit code; none when a signal ended the process
  std::string stdout;                // the whole standard output; empty when it is not valid UTF-8
};

// Runs the core with `args` (build_core_command with `label` as the log name), standard output on a pipe, in
// a process group of its own. Polls the child every 50 ms; at the time-out kills the whole group and fails
// with "<args> не ответил за <N>s". `timeout` is the nominal duration; the wait itself is scaled (timing.h).
// Once the command has been reaped, its output is read for at most CLI_OUTPUT_GRACE more: a process it left
// behind (a background job, or one that left the group) and that still holds the pipe cannot prolong the
// call; what the pipe held by then is kept. The output is moved into the result, never copied.
// Once the core's `quitting` is set it starts nothing and fails with COMMAND_REFUSED_AT_STOP
// (running_commands.h). Other failures: the log file's error, "не запустился php: <error>", or the error of
// the status query (the child is then left running). With `transcript`, appends "[<args>] <output without
// trailing white space>\n" to log/<label>.log, also after a time-out. Blocks the calling thread; any thread,
// several at once.
std::expected<CliOutput, std::string> run_core_cli(const state::CoreContext& core,
                                                   const std::vector<std::string>& args,
                                                   std::string_view label,
                                                   std::optional<std::chrono::milliseconds> timeout,
                                                   bool transcript);

// An exit code as the logs write it: "Some(3)", or "None" for a process ended by a signal.
std::string format_exit_code(const std::optional<std::int32_t>& code);

}  // namespace shell::core
