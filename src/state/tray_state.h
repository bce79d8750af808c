#pragma once
// The menu-bar icon with the state its operations share: the pause state, the poller's wake-up, the base
// icon and the badge last drawn. Built once by `build_tray`; lives to the end of the process.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/app.h"
#include "state/core_status.h"

namespace shell::state {

struct TrayState {
  std::shared_ptr<platform::Tray> tray;  // the icon with id "tray" and its menu; items are changed by id

  std::mutex fetch_paused_mutex;
  std::optional<bool> fetch_paused;  // guarded by fetch_paused_mutex; none until the first status or reply

  std::mutex wake_mutex;
  bool wake = false;  // guarded by wake_mutex; set by a pause reply, cleared by the status poller
  std::condition_variable wake_changed;

  // Lock order: last_badge_mutex before base_icon_mutex.
  std::mutex last_badge_mutex;
  std::uint8_t last_badge = NO_BADGE;  // guarded by last_badge_mutex
  std::mutex base_icon_mutex;
  platform::Image base_icon;  // guarded by base_icon_mutex

  std::atomic<bool> update_item_shown{false};
  std::atomic<bool> pause_busy{false};

  // Sets the wake flag and wakes the status poller.
  void wake_poller() {
    {
      std::lock_guard lock(wake_mutex);
      wake = true;
    }
    wake_changed.notify_all();
  }
};

}  // namespace shell::state
