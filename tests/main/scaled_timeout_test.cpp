// A test's time scale hastens pauses and failure paths; it must never make work that succeeds at full scale
// fail because its time-out shrank below what the work needs.

#include <gtest/gtest.h>

#include "core/core_cli.h"
#include "core_fixture.h"
#include "util/timing.h"

namespace shell::main {
namespace {

using testing::CoreFixture;

TEST(ScaledTimeOut, ACommandWellWithinItsTimeOutSucceedsAtAnyTestScale) {
  for (const double scale : {0.01, 0.0001}) {
    util::set_time_scale(scale);
    CoreFixture fixture;
    // Longer than the 15 s event time-out at either scale, far shorter than 15 s.
    fixture.behave({{"event", {{"stdout", {"done"}}, {"sleep_ms", 400}}}});
    const auto out = core::run_core_cli(*fixture.core, {"event", "app_launch", "{}"}, "event",
                                        util::EVENT_COMMAND_TIMEOUT, false);
    EXPECT_TRUE(out.has_value()) << scale << ": " << (out ? "" : out.error());
    if (out) {
      EXPECT_EQ(out->code, 0) << scale;
    }
  }
  util::set_time_scale(1.0);
}

}  // namespace
}  // namespace shell::main
