#pragma once
// The one managed state of the running application, shared by reference counting with every page command,
// worker thread and callback. Built once by setup and never replaced.

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/app.h"
#include "prefs/prefs_store.h"
#include "state/core_context.h"
#include "state/core_status.h"
#include "state/monitor_state.h"
#include "state/notice.h"
#include "state/services.h"
#include "state/tray_state.h"
#include "state/update_state.h"

namespace shell::state {

inline constexpr std::size_t MAX_DEFERRED_NOTICES = 100;

struct AppState {
  platform::App& app;
  prefs::PrefsStore prefs;
  std::shared_ptr<CoreContext> core;
  MonitorState monitor;
  UpdateState update;

  std::mutex tray_mutex;
  std::shared_ptr<TrayState> tray;  // guarded by tray_mutex; set once by setup
  std::mutex last_status_mutex;
  std::optional<Status> last_status;  // guarded by last_status_mutex
  std::mutex eta_samples_mutex;
  std::deque<EtaSample> eta_samples;  // guarded by eta_samples_mutex
  std::mutex tray_icon_name_mutex;
  std::optional<std::string> tray_icon_name;  // guarded by tray_icon_name_mutex
  std::mutex pending_route_mutex;
  std::optional<std::string> pending_route;  // guarded by pending_route_mutex
  // The route kept for the page server's next run (nobody listened, a load failed, the first page gave up):
  // apart from `pending_route`, which only the start-up opens. Guarded by pending_route_mutex.
  std::optional<std::string> page_server_route;
  std::mutex latest_stage_mutex;
  std::string latest_stage;  // guarded by latest_stage_mutex; the start-up page's last stage call, as sent
  std::mutex deferred_notices_mutex;
  std::vector<Notice> deferred_notices;  // guarded by deferred_notices_mutex; at most 100
  std::mutex notice_route_mutex;
  std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>>
      notice_route;  // guarded by notice_route_mutex

  // Notifications: the system's permission, found out once per run by the first notice shown, and the route
  // of each notification shown, by its identifier, until clicked or too old.
  std::once_flag notice_permission_once;
  std::atomic<bool> notice_permission{false};
  std::mutex notice_clicks_mutex;
  std::map<std::string, std::pair<std::string, std::chrono::steady_clock::time_point>>
      notice_clicks;  // guarded by notice_clicks_mutex

  std::atomic<bool> test_run{false};
  std::atomic<bool> page_ready{false};
  std::atomic<bool> window_shown{false};
  std::atomic<bool> migrating{false};
  std::atomic<bool> quit_after_migration{false};
  std::atomic<bool> quit_started{false};
  std::atomic<bool> exit_allowed{false};

  // What the subsystems ask of the application (state/services.h), stored once by setup; until then, and in
  // a test that stores none, `no_services()`. Any thread.
  std::shared_ptr<Services> services() const {
    if (auto stored = services_.load()) return stored;
    return {std::shared_ptr<Services>(), &no_services()};
  }
  void set_services(std::shared_ptr<Services> services) { services_.store(std::move(services)); }

  // The store is built in place (it holds a lock): from the path of app-prefs.json and `load_prefs` of it.
  AppState(platform::App& application, std::filesystem::path prefs_path, prefs::PrefsFile prefs_file,
           std::shared_ptr<CoreContext> context)
      : app(application), prefs(std::move(prefs_path), std::move(prefs_file)), core(std::move(context)) {}

 private:
  std::atomic<std::shared_ptr<Services>> services_;
};

// The managed state of the application, or null before setup has stored it.
inline std::shared_ptr<AppState> app_state(platform::App& app) {
  return std::static_pointer_cast<AppState>(app.managed_state());
}

}  // namespace shell::state
