#pragma once
// How often the web view may hand an address to the desktop's opener: at most HANDOVER_BURST times within
// any span of HANDOVER_WINDOW (util/timing.h, scaled), so that a page cannot flood the desktop with
// browser tabs or mail drafts. The caller passes the time; one owner, one thread (the main loop).

#include <chrono>
#include <cstddef>
#include <deque>

namespace shell::platform::gtk {

inline constexpr std::size_t HANDOVER_BURST = 3;

class HandoverLimit {
 public:
  using Clock = std::chrono::steady_clock;
  // True, and counts the hand-over, while fewer than HANDOVER_BURST were allowed in the window before `now`.
  bool allow(Clock::time_point now);

 private:
  std::deque<Clock::time_point> allowed_;  // the times of the hand-overs still inside the window
};

}  // namespace shell::platform::gtk
