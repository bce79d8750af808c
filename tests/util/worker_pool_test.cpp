#include "util/worker_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace shell::util {
namespace {
using namespace std::chrono_literals;

// A gate the tasks wait at, and what they saw.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int started = 0;
  int finished = 0;
  std::set<std::thread::id> threads;

  void pass() {
    std::unique_lock lock(mutex);
    ++started;
    threads.insert(std::this_thread::get_id());
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
    ++finished;
    changed.notify_all();
  }
  template <typename Condition>
  bool wait_until(Condition condition) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 60s, [&] { return condition(*this); });
  }
};

// Two workers busy and three tasks waiting: the next submission is refused at once, without waiting for a
// worker; once the gate opens every accepted task runs, on the two threads only.
TEST(WorkerPool, AFullQueueRefusesAtOnceAndEveryAcceptedTaskRunsOnTheBoundedThreads) {
  Gate gate;
  {
    WorkerPool pool(2, 3);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(pool.try_submit([&] { gate.pass(); }));
    ASSERT_TRUE(gate.wait_until([](Gate& g) { return g.started == 2; }));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(pool.try_submit([&] { gate.pass(); })) << i;
    EXPECT_FALSE(pool.try_submit([&] { gate.pass(); }));
    {
      std::lock_guard lock(gate.mutex);
      gate.open = true;
    }
    gate.changed.notify_all();
    EXPECT_TRUE(gate.wait_until([](Gate& g) { return g.finished == 5; }));
    // Room again once the queue has drained.
    EXPECT_TRUE(pool.try_submit([&] { gate.pass(); }));
    EXPECT_TRUE(gate.wait_until([](Gate& g) { return g.finished == 6; }));
  }
  std::lock_guard lock(gate.mutex);
  EXPECT_EQ(gate.started, 6);
  EXPECT_LE(gate.threads.size(), 2u);
}

}  // namespace
}  // namespace shell::util
