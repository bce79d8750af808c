#pragma once
// A bounded pool of worker threads: at most `workers` threads take closures from a queue of at most
// `queue_limit` waiting closures. A submission that finds the queue full is refused at once; the caller
// never blocks. Threads start when work arrives and no worker is idle, and stay for later work.

#include <cstddef>
#include <functional>
#include <memory>

namespace shell::util {

class WorkerPool {
 public:
  WorkerPool(std::size_t workers, std::size_t queue_limit);
  // Drops the closures still queued and lets the running ones end on their own: it never waits for a
  // worker (one may be in a long call when the process ends).
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `task` for a worker. False, at once, when `queue_limit` closures already wait or no worker can
  // be had (no thread could be started and none exists). Any thread; a task may submit further tasks.
  bool try_submit(std::function<void()> task);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace shell::util
