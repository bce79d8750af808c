/*
 * Counts live RunningCommand objects so that shutdown can wait for one-shot commands. Each
 * destructor decrements the count and wakes the waiters, and wait_for_running_commands returns
 * true only if the count reaches zero within the limit.
 */
#include "main/core_client/running_commands.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace shell::main {
namespace {

std::mutex running_mutex;
std::condition_variable running_ended;
std::size_t running_count = 0;  // guarded by running_mutex

}  // namespace

RunningCommand::RunningCommand() {
  std::lock_guard lock(running_mutex);
  ++running_count;
}

RunningCommand::~RunningCommand() {
  {
    std::lock_guard lock(running_mutex);
    --running_count;
  }
  running_ended.notify_all();
}

bool wait_for_running_commands(std::chrono::milliseconds within) {
  std::unique_lock lock(running_mutex);
  return running_ended.wait_for(lock, within, [] { return running_count == 0; });
}

}  // namespace shell::main
