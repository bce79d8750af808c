/*
 * Closures posted from eight threads all run on the loop's own thread, each thread's in the order
 * it posted them. After stop(), post() returns false and closures still queued are dropped. A
 * closure handed to run() goes ahead of anything posted before run() was called.
 */
#include "platform/headless/main_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace shell::platform::headless {
namespace {

TEST(MainLoop, RunsClosuresFromManyThreadsOnItsThreadInEachThreadsOrder) {
  constexpr int THREADS = 8, EACH = 500;
  MainLoop loop;
  std::vector<std::pair<int, int>> seen;  // touched on the loop's thread only
  std::atomic<bool> off_thread{false};
  std::vector<std::thread> posters;
  for (int t = 0; t < THREADS; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < EACH; ++i)
        ASSERT_TRUE(loop.post([&, t, i] {
          if (!loop.on_loop_thread()) off_thread = true;
          seen.emplace_back(t, i);
        }));
    });
  // Stop is posted only after every poster has joined, so it lies behind all 4000 closures. Queued
  // any earlier, it would drop the rest, as the next test shows.
  std::thread stopper([&] {
    for (auto& poster : posters) poster.join();
    loop.post([&] { loop.stop(); });
  });
  loop.run();
  stopper.join();
  EXPECT_FALSE(off_thread);
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(THREADS * EACH));
  std::vector<int> next(THREADS, 0);
  // next[t] is the index thread t should show next, so each thread's entries must read 0, 1, 2 and
  // so on in order, while other threads' entries may interleave.
  for (const auto& [t, i] : seen) EXPECT_EQ(i, next[t]++) << "thread " << t;
}

TEST(MainLoop, RefusesWorkOnceStoppedAndDropsWhatWasQueued) {
  MainLoop loop;
  bool ran_late = false;
  loop.post([&] {
    loop.stop();
    EXPECT_FALSE(loop.post([] {}));
  });
  loop.post([&] { ran_late = true; });
  loop.run();
  EXPECT_FALSE(ran_late);
  EXPECT_FALSE(loop.post([] {}));
}

TEST(MainLoop, RunsTheFirstClosureBeforeAnythingQueuedEarlier) {
  MainLoop loop;
  std::vector<int> order;
  loop.post([&] {
    order.push_back(2);
    loop.stop();
  });
  loop.run([&] { order.push_back(1); });
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace shell::platform::headless
