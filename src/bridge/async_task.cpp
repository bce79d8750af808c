#include "bridge/async_task.h"

#include <memory>
#include <string>
#include <utility>

#include "bridge/reply.h"

namespace shell::bridge {

void PageTaskExecutor::run(platform::PageCall call, PageTask task) {
  // Shared, so that a refused task (dropped inside the pool) leaves the call here to be answered.
  auto shared = std::make_shared<platform::PageCall>(std::move(call));
  const bool queued = pool_.try_submit([shared, task = std::move(task)] { task(*shared); });
  if (!queued) reply_error(*shared, std::string(COMMANDS_BUSY));
}

void run_task(platform::PageCall call, PageTask task) {
  // Never destroyed: a worker may still run a task while the process exits.
  static auto* const executor = new PageTaskExecutor(PAGE_COMMAND_WORKERS, PAGE_COMMAND_QUEUE_LIMIT);
  executor->run(std::move(call), std::move(task));
}

}  // namespace shell::bridge
