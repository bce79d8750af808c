#pragma once
// A clock that a test moves by hand. A sleeper moves it to its deadline at once (a lone poll loop never
// waits), after the test's step for sleeps has run; a waiter on a condition variable sleeps until the test
// advances the clock past its deadline or the variable is notified. Waiters must outlive the `advance` that
// wakes them.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "util/clock.h"

namespace shell::testing {

class FakeClock final : public util::Clock {
 public:
  time_point now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }

  void sleep_until(time_point deadline) override {
    if (on_sleep_) on_sleep_();
    advance_to(deadline);
  }

  void wait_until(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                  time_point deadline) override {
    {
      // Registered and checked in one step: an advance either comes before (and is seen) or finds the waiter.
      std::lock_guard own(mutex_);
      if (now_ >= deadline) return;
      waiters_.push_back({&changed, lock.mutex()});
      ++waits_;
    }
    waiting_.notify_all();
    changed.wait(lock);
    std::lock_guard own(mutex_);
    waiters_.erase(std::ranges::find(waiters_, Waiter{&changed, lock.mutex()}));
  }

  void advance(std::chrono::milliseconds by) { advance_to(now() + by); }

  // Runs `step` on the sleeper's thread at every sleep, before the clock moves: how a test changes the world
  // while a poll loop waits. Set it before any thread sleeps on the clock.
  void on_each_sleep(std::function<void()> step) { on_sleep_ = std::move(step); }

  // How many waits on a condition variable have begun on this clock so far. Any thread.
  int waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
  }

  // Blocks until some thread waits on this clock.
  void await_waiter() {
    std::unique_lock lock(mutex_);
    waiting_.wait(lock, [&] { return !waiters_.empty(); });
  }

 private:
  struct Waiter {
    std::condition_variable* changed;
    std::mutex* mutex;
    bool operator==(const Waiter&) const = default;
  };

  void advance_to(time_point to) {
    std::vector<Waiter> woken;
    {
      std::lock_guard lock(mutex_);
      now_ = std::max(now_, to);
      woken = waiters_;
    }
    for (const Waiter& waiter : woken) {
      { std::lock_guard lock(*waiter.mutex); }
      waiter.changed->notify_all();
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable waiting_;
  time_point now_{};
  std::vector<Waiter> waiters_;  // guarded by mutex_
  int waits_ = 0;                // guarded by mutex_
  std::function<void()> on_sleep_;
};

}  // namespace shell::testing
