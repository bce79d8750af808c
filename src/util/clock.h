#pragma once
// The time that waits and deadlines are measured on. Code that pauses or polls takes a `Clock&` (the real one
// by default), so that a unit test can hand it a clock it advances itself instead of sleeping.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace shell::util {

class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  // The current time. Any thread.
  virtual time_point now() const = 0;
  // Returns once `deadline` has come. Any thread.
  virtual void sleep_until(time_point deadline) = 0;
  // One wait on `changed`, whose mutex `lock` holds: returns when `changed` is notified, when `deadline` has
  // come, or spuriously; the caller checks its condition again. Any thread.
  virtual void wait_until(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                          time_point deadline) = 0;

  void sleep_for(std::chrono::milliseconds duration) { sleep_until(now() + duration); }
};

// The steady clock of the system. Any thread; it lives to the end of the process, exit included.
Clock& real_clock();

}  // namespace shell::util
