#pragma once
// The asynchronous runtime of page commands: a task runs on a worker of one small executor, so a dialog or a
// network wait blocks neither the event loop nor another command, and a burst of commands cannot start
// threads without limit. A task that finds the executor's queue full is not run: its page call is answered
// with COMMANDS_BUSY at once, and the caller never blocks.

#include <cstddef>
#include <functional>
#include <string_view>

#include "platform/page_call.h"
#include "util/worker_pool.h"

namespace shell::bridge {

// The page commands' executor: PAGE_COMMAND_WORKERS threads at most, PAGE_COMMAND_QUEUE_LIMIT tasks waiting
// at most; a task beyond that is refused with COMMANDS_BUSY.
inline constexpr std::size_t PAGE_COMMAND_WORKERS = 4;
inline constexpr std::size_t PAGE_COMMAND_QUEUE_LIMIT = 16;
inline constexpr std::string_view COMMANDS_BUSY = "too many commands at once";

// A task of a page command: it answers `call` exactly once.
using PageTask = std::function<void(platform::PageCall& call)>;

// A bounded executor of page tasks. Any thread; lives as long as its owner (the process-wide one for ever).
class PageTaskExecutor {
 public:
  PageTaskExecutor(std::size_t workers, std::size_t queue_limit) : pool_(workers, queue_limit) {}

  // Queues `task` with `call` and returns at once; when no room is left, answers `call` with COMMANDS_BUSY
  // on the calling thread instead, and `task` is dropped unrun.
  void run(platform::PageCall call, PageTask task);

 private:
  util::WorkerPool pool_;
};

// Runs `task` on the process-wide executor of page commands (PageTaskExecutor::run). Any thread.
void run_task(platform::PageCall call, PageTask task);

}  // namespace shell::bridge
