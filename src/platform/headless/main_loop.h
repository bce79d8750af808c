#pragma once
// The headless main loop: a queue of closures run one at a time, in the order they were posted, on the thread
// that runs the loop.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace shell::platform::headless {

class MainLoop {
 public:
  // The constructing thread counts as the loop's thread until `run` is called.
  MainLoop();

  // Queues fn; false once the loop has stopped. Any thread.
  bool post(std::function<void()> fn);
  // Makes the calling thread the loop's thread, runs `first`, then the queued closures until `stop`;
  // closures still queued then are dropped. Call once, on the main thread.
  void run(const std::function<void()>& first = {});
  // Stops taking work: `post` fails from now on and `run` returns after the closure now running. Any thread.
  void stop();
  bool stopped() const;
  bool on_loop_thread() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;  // guarded by mutex_
  bool stopped_ = false;                     // guarded by mutex_
  std::thread::id owner_;                    // written before other threads see the loop, or by run
};

}  // namespace shell::platform::headless
