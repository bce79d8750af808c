#include "util/worker_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace shell::util {

struct WorkerPool::Shared {
  const std::size_t workers;
  const std::size_t queue_limit;
  std::mutex mutex;
  std::condition_variable work_or_stop;
  std::deque<std::function<void()>> queue;  // guarded by mutex
  std::size_t threads = 0;                  // guarded by mutex
  std::size_t idle = 0;                     // guarded by mutex: workers waiting for work
  bool stopping = false;                    // guarded by mutex

  Shared(std::size_t w, std::size_t limit) : workers(w), queue_limit(limit) {}
};

namespace {

using SharedPtr = std::shared_ptr<WorkerPool::Shared>;

void work(const SharedPtr& shared) {
  std::unique_lock lock(shared->mutex);
  while (true) {
    ++shared->idle;
    shared->work_or_stop.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
    --shared->idle;
    if (shared->stopping) break;
    auto task = std::move(shared->queue.front());
    shared->queue.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // its captures end here, not under the lock
    lock.lock();
  }
  --shared->threads;
}

bool start_worker(const SharedPtr& shared) {
  try {
    std::thread([shared] { work(shared); }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

WorkerPool::WorkerPool(std::size_t workers, std::size_t queue_limit)
    : shared_(std::make_shared<Shared>(workers, queue_limit)) {}

WorkerPool::~WorkerPool() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    dropped.swap(shared_->queue);
  }
  shared_->work_or_stop.notify_all();
}

bool WorkerPool::try_submit(std::function<void()> task) {
  bool grow = false;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopping || shared_->queue.size() >= shared_->queue_limit) return false;
    shared_->queue.push_back(std::move(task));
    // A task that finds no idle worker for it starts one, up to the limit.
    if (shared_->idle < shared_->queue.size() && shared_->threads < shared_->workers) {
      ++shared_->threads;
      grow = true;
    }
  }
  shared_->work_or_stop.notify_one();
  if (grow && !start_worker(shared_)) {
    std::lock_guard lock(shared_->mutex);
    --shared_->threads;
    // Without any worker the task would wait for ever: take it back and refuse it.
    if (shared_->threads == 0 && !shared_->queue.empty()) {
      shared_->queue.pop_back();
      return false;
    }
  }
  return true;
}

}  // namespace shell::util
