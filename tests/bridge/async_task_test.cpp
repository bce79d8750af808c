// The executor of page commands: a full queue answers the page at once instead of blocking it or starting
// another thread.

#include "bridge/async_task.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace shell::bridge {
namespace {
using namespace std::chrono_literals;

// The answers of the calls made so far, by call number, and a gate that holds every task until opened.
class Calls {
 public:
  platform::PageCall call(std::size_t number) {
    platform::PageCall call{.command = "check_update"};
    call.reply = [this, number](platform::PageReply reply) {
      std::lock_guard lock(mutex_);
      replies_[number].push_back(std::move(reply));
      changed_.notify_all();
    };
    std::lock_guard lock(mutex_);
    replies_.resize(std::max(replies_.size(), number + 1));
    return call;
  }
  // A task that counts itself as started, waits for the gate, then answers its call with `number`.
  PageTask task(std::size_t number) {
    return [this, number](platform::PageCall& call) {
      {
        std::unique_lock lock(mutex_);
        ++started_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
      }
      call.reply(nlohmann::ordered_json(number));
    };
  }
  bool wait_for(const auto& condition) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return condition(); });
  }
  bool await_started(std::size_t count) {
    return wait_for([&] { return started_ >= count; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  std::vector<platform::PageReply> replies(std::size_t number) {
    std::lock_guard lock(mutex_);
    return replies_[number];
  }
  bool answered(std::size_t count) {
    return wait_for([&] {
      for (std::size_t i = 0; i < count; ++i)
        if (replies_[i].empty()) return false;
      return true;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<platform::PageReply>> replies_;  // guarded by mutex_
  std::size_t started_ = 0;                                // guarded by mutex_
  bool open_ = false;                                      // guarded by mutex_
};

TEST(PageTasks, AFullQueueAnswersThePageAtOnceAndTheQueuedTasksStillRun) {
  Calls calls;
  std::size_t number = 0;
  // Every worker busy, then every place in the queue taken.
  for (; number < PAGE_COMMAND_WORKERS; ++number) run_task(calls.call(number), calls.task(number));
  ASSERT_TRUE(calls.await_started(PAGE_COMMAND_WORKERS));
  for (; number < PAGE_COMMAND_WORKERS + PAGE_COMMAND_QUEUE_LIMIT; ++number)
    run_task(calls.call(number), calls.task(number));
  const std::size_t refused = number++;
  run_task(calls.call(refused), calls.task(refused));
  // Answered on the calling thread, before run_task returned, and only once.
  const auto busy = calls.replies(refused);
  ASSERT_EQ(busy.size(), 1u);
  EXPECT_EQ(busy[0], std::unexpected(std::string("too many commands at once")));

  calls.open();
  ASSERT_TRUE(calls.answered(refused));
  for (std::size_t i = 0; i < refused; ++i)
    EXPECT_EQ(calls.replies(i), (std::vector<platform::PageReply>{i})) << i;
  // The refused task never ran, and the queue takes tasks again once it has room.
  run_task(calls.call(number), calls.task(number));
  ASSERT_TRUE(calls.answered(number + 1));
  EXPECT_EQ(calls.replies(refused).size(), 1u);
  EXPECT_EQ(calls.replies(number), (std::vector<platform::PageReply>{number}));
}

}  // namespace
}  // namespace shell::bridge
