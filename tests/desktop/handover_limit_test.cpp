// The limit on hand-overs to the desktop's opener, on explicit times.

#include "platform/gtk/handover_limit.h"

#include <gtest/gtest.h>

#include "util/timing.h"

namespace shell::platform::gtk {
namespace {

using namespace std::chrono_literals;

TEST(HandoverLimit, AllowsAFewWithinOneWindowAndMoreOnceTheWindowHasPassed) {
  HandoverLimit limit;
  const auto start = HandoverLimit::Clock::time_point{} + 1h;
  const auto window = util::HANDOVER_WINDOW;
  struct Step {
    std::chrono::milliseconds at;
    bool allowed;
  };
  // A burst of HANDOVER_BURST passes, the next is refused until the first has left the window; a refused
  // one does not count.
  const Step steps[] = {{0ms, true},           {1ms, true},       {2ms, true},          {3ms, false},
                        {window - 1ms, false}, {window, true},    {window + 1ms, true}, {window + 1ms, false},
                        {window + 2ms, true},  {3 * window, true}};
  static_assert(HANDOVER_BURST == 3);
  for (const auto& step : steps)
    EXPECT_EQ(limit.allow(start + step.at), step.allowed) << step.at.count() << " ms";
}

}  // namespace
}  // namespace shell::platform::gtk
