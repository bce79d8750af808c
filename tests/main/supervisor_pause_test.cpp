#include "core/supervisor_pause.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <future>

#include "../support/fake_clock.h"
#include "util/timing.h"

namespace shell::main {
namespace {
using std::chrono::milliseconds;
using namespace std::chrono_literals;

// How often the calling thread has blocked and been woken again so far.
long voluntary_switches() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

// An idle shell should wake only for its own work: a pause that nothing interrupts is one sleep, for the
// core's supervisors (which watch `restart_serve` too) as for the model server's.
TEST(SupervisorPause, SleepsThroughAnUndisturbedPauseInOneWait) {
  util::set_time_scale(1.0);
  for (const bool watch_restart : {true, false}) {
    state::CoreContext core;
    const long before = voluntary_switches();
    EXPECT_EQ(core::wait_pause(core, milliseconds(800), watch_restart), core::PauseEnd::elapsed);
    EXPECT_LE(voluntary_switches() - before, 2) << "watching restart_serve: " << watch_restart;
  }
}

// A supervisor's pause runs on the clock it is given: it lasts until that clock has moved past its end, and
// quitting still wakes it at once.
TEST(SupervisorPause, EndsWhenItsClockHasAdvancedOrAtQuit) {
  util::set_time_scale(1.0);
  for (const bool quit : {false, true}) {
    state::CoreContext core;
    testing::FakeClock clock;
    const auto start = clock.now();
    auto pause = std::async(std::launch::async, [&] { return core::wait_pause(core, 60s, true, clock); });
    clock.await_waiter();
    if (quit)
      core.quitting.store(true);
    else
      clock.advance(60s);
    EXPECT_EQ(pause.get(), quit ? core::PauseEnd::quitting : core::PauseEnd::elapsed);
    EXPECT_EQ(clock.now() - start, quit ? 0s : 60s);
  }
}

}  // namespace
}  // namespace shell::main
