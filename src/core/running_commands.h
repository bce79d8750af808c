#pragma once
// A count of the one-shot core commands that are running (and of event reports, from the moment they are
// made), so that the quit, a restart and the end of the loop can let them end, and end those that do not,
// instead of leaving them behind when the process exits or replaces its image. The count lives to the end of
// the process: a detached thread may still hold one at exit.

#include <chrono>

#include "util/clock.h"

namespace shell::core {

// Counts one running command (or an event report that will run one) from construction to destruction. Not
// copyable; any thread.
class RunningCommand {
 public:
  RunningCommand();
  ~RunningCommand();
  RunningCommand(const RunningCommand&) = delete;
  RunningCommand& operator=(const RunningCommand&) = delete;
};

// Waits until no command runs or `within` has passed. True when none runs. Signals nothing: every command
// is ended at its own time-out by the thread that runs it. Blocks; any thread. `within` runs on `clock`.
bool wait_for_running_commands(std::chrono::milliseconds within, util::Clock& clock = util::real_clock());

// Waits `within` for the commands to end by themselves, then asks those left to end and waits as long again.
// Asked, the thread that runs a command kills its group and reaps it at its next look (only that thread may
// reap it, so no other process is signalled through a reused pid). True when none runs. Blocks; any thread.
bool end_running_commands(std::chrono::milliseconds within, util::Clock& clock = util::real_clock());

// True while `end_running_commands` asks the commands still running to end. Any thread.
bool running_commands_must_end();

}  // namespace shell::core
