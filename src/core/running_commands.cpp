#include "core/running_commands.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace shell::core {
namespace {

struct Registry {
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t count = 0;        // guarded by mutex
  std::atomic<int> ending = 0;  // the calls of end_running_commands that ask the commands to end
};

// Never destroyed: the threads that run commands are detached and may still count down while the process
// exits.
Registry& registry() {
  static Registry& running = *new Registry;
  return running;
}

}  // namespace

RunningCommand::RunningCommand(const state::CoreContext& core) {
  auto& running = registry();
  std::lock_guard lock(running.mutex);
  if (core.quitting.load()) return;
  ++running.count;
  counted_ = true;
}

RunningCommand::~RunningCommand() {
  if (!counted_) return;
  auto& running = registry();
  {
    std::lock_guard lock(running.mutex);
    --running.count;
  }
  running.ended.notify_all();
}

bool wait_for_running_commands(std::chrono::milliseconds within, util::Clock& clock) {
  auto& running = registry();
  std::unique_lock lock(running.mutex);
  const auto until = clock.now() + within;
  while (running.count != 0 && clock.now() < until) clock.wait_until(running.ended, lock, until);
  return running.count == 0;
}

bool end_running_commands(std::chrono::milliseconds within, util::Clock& clock) {
  if (wait_for_running_commands(within, clock)) return true;
  auto& running = registry();
  ++running.ending;
  const bool ended = wait_for_running_commands(within, clock);
  --running.ending;
  return ended;
}

bool running_commands_must_end() { return registry().ending.load() > 0; }

}  // namespace shell::core
