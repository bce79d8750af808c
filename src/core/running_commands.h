#pragma once
// A count of the one-shot core commands that are running (and of event reports, from the moment they are
// made), so that the quit, a restart and the end of the loop can let them end, and end those that do not,
// instead of leaving them behind when the process exits or replaces its image. The count lives to the end of
// the process: a detached thread may still hold one at exit.

#include <chrono>
#include <string_view>

#include "state/core_context.h"
#include "util/clock.h"

namespace shell::core {

// Why a command was not started: the shell had begun to quit or to restart.
inline constexpr std::string_view COMMAND_REFUSED_AT_STOP = "не запущена: идёт выход или перезапуск";

// Counts one running command (or an event report that will run one) from construction to destruction, unless
// the core's `quitting` is already set: then it counts nothing, converts to false, and the caller starts
// nothing. The flag is looked at under the lock of the count, and the stop sets it before it waits for the
// count, so a command is either refused here or waited for there: none starts unseen while the stop ends. Not
// copyable; any thread.
class RunningCommand {
 public:
  explicit RunningCommand(const state::CoreContext& core);
  ~RunningCommand();
  RunningCommand(const RunningCommand&) = delete;
  RunningCommand& operator=(const RunningCommand&) = delete;

  // False when the command must not start.
  explicit operator bool() const { return counted_; }

 private:
  bool counted_ = false;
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
