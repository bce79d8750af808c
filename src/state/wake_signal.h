#pragma once
// Flags that wake the threads waiting for them: a pause sleeps to its end in one wait, and still ends the
// moment a flag it watches is raised.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "util/clock.h"

namespace shell::state {

// What pauses sleep on. Any thread.
class WakeSignal {
 public:
  // Wakes every waiter, to check its condition again.
  void notify() {
    // A waiter between its check and its sleep holds the lock, so it cannot miss this.
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
  }

  // Sleeps until `done()` holds or `deadline` (on `clock`) has passed; whether `done()` held. `done` runs
  // under the signal's own lock and must take no other.
  template <class Done>
  bool wait_until(std::chrono::steady_clock::time_point deadline, Done done,
                  util::Clock& clock = util::real_clock()) {
    std::unique_lock lock(mutex_);
    while (!done()) {
      if (clock.now() >= deadline) return done();
      clock.wait_until(changed_, lock, deadline);
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

// An atomic flag (sequentially consistent, as std::atomic<bool>) whose raising wakes the waiters of its
// signal, whichever code raises it. Any thread.
class WakingFlag {
 public:
  explicit WakingFlag(WakeSignal& signal) : signal_(signal) {}
  WakingFlag(const WakingFlag&) = delete;
  WakingFlag& operator=(const WakingFlag&) = delete;

  bool load() const { return value_.load(); }
  operator bool() const { return value_.load(); }

  void store(bool value) {
    value_.store(value);
    if (value) signal_.notify();
  }
  WakingFlag& operator=(bool value) {
    store(value);
    return *this;
  }
  bool exchange(bool value) {
    const bool previous = value_.exchange(value);
    if (value) signal_.notify();
    return previous;
  }

 private:
  std::atomic<bool> value_{false};
  WakeSignal& signal_;
};

}  // namespace shell::state
