#pragma once
// Process-wide values that exist before AppState does, that a system callback without context must reach, or
// that guard one background task.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace shell::state {

struct AppState;

// A route asked for by an app link or a second launch before AppState exists; the newer replaces the older.
struct EarlyRoute {
  std::mutex mutex;
  std::optional<std::string> route;  // guarded by mutex
};
inline EarlyRoute EARLY_ROUTE;

// What the system's terminate request asks; filled at most once.
struct QuitHook {
  std::once_flag once;
  std::function<bool()> hook;  // written once under `once`, read after
  std::atomic<bool> filled{false};
};
inline QuitHook QUIT_HOOK;

inline std::atomic<bool> TERMINATE_LATER{false};
inline std::atomic<bool> RETRY_REQUESTED{false};
inline std::atomic<bool> GLASS_ENABLED{false};

// The running application for the intent runner; filled at most once.
struct IntentApp {
  std::mutex mutex;
  std::shared_ptr<AppState> app;  // guarded by mutex
};
inline IntentApp INTENT_APP;

}  // namespace shell::state
