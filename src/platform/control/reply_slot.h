#pragma once
// One answer handed from the thread that makes it to the thread that waits for it. The answer keeps its
// object keys in the order they were built (a page command's reply reaches the caller as the command wrote
// it).

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

namespace shell::platform::control {

class ReplySlot {
 public:
  // Keeps the first answer; later ones are dropped. Any thread.
  void set(nlohmann::ordered_json answer) {
    {
      std::lock_guard lock(mutex_);
      if (answer_) return;
      answer_ = std::move(answer);
    }
    ready_.notify_all();
  }
  // The answer, moved out to the one thread that waits for it; none when `limit` passed first.
  std::optional<nlohmann::ordered_json> wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, limit, [this] { return answer_.has_value(); });
    if (!answer_) return std::nullopt;
    // What stays is an empty value: the slot still counts as answered, so later answers are dropped.
    return std::exchange(*answer_, nullptr);
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<nlohmann::ordered_json> answer_;  // guarded by mutex_
};

// Rides along with a closure posted to the main loop: when the loop drops the closure without running it,
// the waiting thread is told instead of waiting in vain.
class DroppedGuard {
 public:
  explicit DroppedGuard(std::shared_ptr<ReplySlot> slot) : slot_(std::move(slot)) {}
  ~DroppedGuard() {
    if (!ran_) slot_->set({{"ok", false}, {"error", "the event loop has ended"}});
  }
  void ran() { ran_ = true; }

 private:
  std::shared_ptr<ReplySlot> slot_;
  bool ran_ = false;  // main thread only
};

}  // namespace shell::platform::control
