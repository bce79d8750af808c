#pragma once
// Waiting with a deadline for what another thread or process does, instead of a fixed sleep. Polls on the
// calling thread, which also runs the condition.

#include <chrono>
#include <functional>
#include <thread>

namespace shell::testing {

// Calls `condition` every `interval` until it holds or `deadline` has passed; whether it held.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds deadline = std::chrono::seconds(60),
                       std::chrono::milliseconds interval = std::chrono::milliseconds(10)) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (true) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(interval);
  }
}

}  // namespace shell::testing
