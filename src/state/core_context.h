#pragma once
// What running and supervising the core needs: built once by setup, read-only but for its locks and atomics.

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "state/wake_signal.h"

namespace shell::state {

// A running child as recorded in children.pid.
struct ChildRecord {
  pid_t pid = 0;
  std::filesystem::path exe;
};

// One supervised child. Lock order: a slot's mutex before `CoreContext::registry_mutex`.
struct ChildSlot {
  explicit ChildSlot(std::string child_name) : name(std::move(child_name)) {}
  const std::string name;  // "serve", "worker" or "ollama"
  std::mutex mutex;
  std::optional<pid_t> pid;  // guarded by mutex; none while no child runs
};

struct CoreContext {
  std::filesystem::path php;      // "php" beside the executable
  std::filesystem::path app_dir;  // the core: resources/app
  std::filesystem::path data_dir;
  std::string shell_token;  // 48 lowercase hex characters, or empty when no random bytes could be had
  // In the order "serve", "worker", "ollama".
  std::array<std::shared_ptr<ChildSlot>, 3> children{std::make_shared<ChildSlot>("serve"),
                                                     std::make_shared<ChildSlot>("worker"),
                                                     std::make_shared<ChildSlot>("ollama")};
  // Lock order: stop_mutex before any child slot.
  std::mutex stop_mutex;
  bool stopped = false;  // guarded by stop_mutex; stop_children has run
  std::mutex registry_mutex;
  std::map<std::string, ChildRecord> registry;  // guarded by registry_mutex; mirrored to children.pid
  std::uint16_t port = 0;
  // Raising `quitting` or `restart_serve` wakes every pause sleeping on `wake` (see `wait_pause`).
  WakeSignal wake;
  WakingFlag quitting{wake};
  WakingFlag restart_serve{wake};
  // The runs of "serve", numbered from 1: `serve_run` is raised at each start, under the serve slot's lock;
  // `page_server_run` is the run whose listener was confirmed as this user's (`confirm_page_server`), and 0
  // from the moment its supervisor sees that run end (set under the slot's lock). Changes notify `wake`.
  std::atomic<std::uint64_t> serve_run{0};
  std::atomic<std::uint64_t> page_server_run{0};

  std::shared_ptr<ChildSlot> slot(const std::string& name) const {
    for (const auto& s : children)
      if (s->name == name) return s;
    return nullptr;
  }
};

}  // namespace shell::state
