#include "util/clock.h"

#include <thread>

namespace shell::util {
namespace {

class RealClock final : public Clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
  void sleep_until(time_point deadline) override { std::this_thread::sleep_until(deadline); }
  void wait_until(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                  time_point deadline) override {
    changed.wait_until(lock, deadline);
  }
};

}  // namespace

Clock& real_clock() {
  // Never destroyed: a detached thread (an event report, say) may still wait on it while the process exits.
  static RealClock& clock = *new RealClock;
  return clock;
}

}  // namespace shell::util
