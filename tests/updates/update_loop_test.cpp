#include "updates/update_loop.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

#include "../support/app_state_fixture.h"
#include "../support/eventually.h"
#include "../support/fake_clock.h"
#include "util/timing.h"

namespace shell::updates {
namespace {

using namespace std::chrono_literals;
using std::chrono::seconds;

prefs::PrefsFile checks_off() {
  prefs::PrefsFile file;
  file.settings.updates_check = false;
  return file;
}

// The update thread on a fake clock, with automatic checks off. Each pass asks once for the local time of
// day (for the night window): the fake clock's time of each ask, from the start, is the pass's time.
class LoopOnFakeClock {
 public:
  LoopOnFakeClock() {
    util::set_time_scale(1.0);
    // A loop that slept its minute instead of waiting on the wake signal ends at its first sleep, so that
    // the test fails instead of hanging.
    clock.on_each_sleep([this] {
      ++sleeps;
      fixture.core->quitting = true;
    });
    loop = std::async(std::launch::async, [this] {
      run_update_loop(*fixture.state,
                      {.clock = clock, .minutes_of_day = [this] {
                         std::lock_guard lock(mutex_);
                         passes_.push_back(std::chrono::duration_cast<seconds>(clock.now() - start));
                         return std::uint32_t{720};
                       }});
    });
  }
  ~LoopOnFakeClock() {
    fixture.core->quitting = true;
    loop.wait();
  }

  bool ended() const { return loop.wait_for(0s) == std::future_status::ready; }
  // Waits until the loop has begun its `n`th wait on the clock; false when it ended first.
  bool begins_wait(int n) {
    testing::eventually([&] { return clock.waits() >= n || ended(); });
    return clock.waits() >= n && !ended();
  }
  std::vector<seconds> passes() const {
    std::lock_guard lock(mutex_);
    return passes_;
  }

  testing::AppStateFixture fixture{checks_off()};
  testing::FakeClock clock;
  const testing::FakeClock::time_point start = clock.now();
  std::atomic<int> sleeps = 0;

 private:
  mutable std::mutex mutex_;
  std::vector<seconds> passes_;  // guarded by mutex_
  std::future<void> loop;
};

// An idle pass waits out its minute in one wait on the wake signal: the clock's moving inside the minute and
// another flag of the signal leave it waiting, the minute's end starts the next pass, and a quit ends the
// loop at once, without the clock moving on.
TEST(UpdateLoop, WaitsAMinuteBetweenPassesAndEndsAtOnceOnQuit) {
  LoopOnFakeClock run;
  ASSERT_TRUE(run.begins_wait(1)) << "the first pass never waited on the clock; sleeps: " << run.sleeps;
  EXPECT_EQ(run.passes(), std::vector<seconds>{0s});

  run.clock.advance(59s);
  ASSERT_TRUE(run.begins_wait(2));
  run.fixture.core->restart_serve = true;
  ASSERT_TRUE(run.begins_wait(3));
  EXPECT_EQ(run.passes(), std::vector<seconds>{0s}) << "a pass before the minute ended";

  run.clock.advance(1s);
  ASSERT_TRUE(run.begins_wait(4));
  EXPECT_EQ(run.passes(), (std::vector<seconds>{0s, 60s}));

  run.clock.advance(30s);
  ASSERT_TRUE(run.begins_wait(5));
  run.fixture.core->quitting = true;
  EXPECT_TRUE(testing::eventually([&] { return run.ended(); }, 30s)) << "a quit left the loop waiting";
  EXPECT_EQ(run.clock.now() - run.start, 90s);
  EXPECT_EQ(run.passes(), (std::vector<seconds>{0s, 60s}));
  EXPECT_EQ(run.sleeps, 0);
}

}  // namespace
}  // namespace shell::updates
