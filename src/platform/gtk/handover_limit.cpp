/*
 * Keeps the times of recent hand-overs in order. Each call first drops those a full scaled window
 * old, then admits the new one only while fewer than HANDOVER_BURST remain.
 */
#include "platform/gtk/handover_limit.h"

#include "util/timing.h"

namespace shell::platform::gtk {

bool HandoverLimit::allow(Clock::time_point now) {
  const auto window = util::scaled(util::HANDOVER_WINDOW);
  while (!allowed_.empty() && now - allowed_.front() >= window) allowed_.pop_front();
  if (allowed_.size() >= HANDOVER_BURST) return false;
  allowed_.push_back(now);
  return true;
}

}  // namespace shell::platform::gtk
