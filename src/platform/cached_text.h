#pragma once
// A text made from a model (its JSON picture, say) at most once per change of the model, for readers that
// ask far more often than the model changes. The model's owner keeps it beside the model, under the model's
// lock, and calls `changed` with every change; a reader never gets a text older than the model it saw.
//
// Threads: `changed` under the owner's lock; `get` from any thread, without that lock held.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace shell::platform {

class CachedText {
 public:
  // Under the owner's lock, with every change of what the text shows: the kept text goes.
  void changed() {
    ++version_;
    text_.reset();
  }

  // The kept text, or one made now: `copy` runs under `mutex` (the owner's lock) and returns the model's
  // picture, `write` turns that into the text without the lock. The text is kept unless the model changed
  // while it was written.
  template <class Copy, class Write>
  std::shared_ptr<const std::string> get(std::mutex& mutex, Copy copy, Write write) {
    std::optional<decltype(copy())> picture;
    std::uint64_t version = 0;
    {
      std::lock_guard lock(mutex);
      if (text_) return text_;
      picture.emplace(copy());
      version = version_;
    }
    auto text = std::make_shared<const std::string>(write(*picture));
    std::lock_guard lock(mutex);
    if (version == version_) text_ = text;
    return text;
  }

 private:
  // Guarded by the owner's lock:
  std::uint64_t version_ = 0;                // counts the model's changes
  std::shared_ptr<const std::string> text_;  // the text of the model at version_; none until asked for
};

}  // namespace shell::platform
