#include "main/children/supervisor_pause.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "util/timing.h"

namespace shell::main {
namespace {
using std::chrono::milliseconds;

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
    CoreContext core;
    const long before = voluntary_switches();
    EXPECT_EQ(wait_pause(core, milliseconds(800), watch_restart), PauseEnd::elapsed);
    EXPECT_LE(voluntary_switches() - before, 2) << "watching restart_serve: " << watch_restart;
  }
}

}  // namespace
}  // namespace shell::main
