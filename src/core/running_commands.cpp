#include "core/running_commands.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace shell::core {
namespace {

struct Registry {
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t count = 0;  // guarded by mutex
};

// Never destroyed: the threads that run commands are detached and may still count down while the process
// exits.
Registry& registry() {
  static Registry& running = *new Registry;
  return running;
}

}  // namespace

RunningCommand::RunningCommand() {
  auto& running = registry();
  std::lock_guard lock(running.mutex);
  ++running.count;
}

RunningCommand::~RunningCommand() {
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

}  // namespace shell::core
