/*
 * Implements the loop as a mutex-guarded deque drained by `run`. `post` appends under the lock and
 * signals the condition variable, and `run` waits for work or `stop`. It takes one closure at a
 * time and calls it with the lock released, so a running closure can itself call `post` without
 * deadlocking.
 */
#include "platform/headless/main_loop.h"

namespace shell::platform::headless {

MainLoop::MainLoop() : owner_(std::this_thread::get_id()) {}

bool MainLoop::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    queue_.push_back(std::move(fn));
  }
  wake_.notify_one();
  return true;
}

void MainLoop::run(const std::function<void()>& first) {
  {
    std::lock_guard lock(mutex_);
    // Written under the lock because `on_loop_thread` reads `owner_` from other threads.
    owner_ = std::this_thread::get_id();
  }
  if (first) first();
  for (;;) {
    std::function<void()> next;
    std::deque<std::function<void()>> dropped;  // destroyed outside the lock
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
      if (stopped_) {
        // Swapping out leaves the remaining closures to be destroyed when `dropped` goes out of
        // scope after the lock is released, so their captured objects' destructors may call `post`
        // (which then returns false) without re-entering the held mutex.
        dropped.swap(queue_);
        return;
      }
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    next();
  }
}

void MainLoop::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  wake_.notify_all();
}

bool MainLoop::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

bool MainLoop::on_loop_thread() const {
  std::lock_guard lock(mutex_);
  return owner_ == std::this_thread::get_id();
}

}  // namespace shell::platform::headless
