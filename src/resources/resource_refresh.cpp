/*
 * Refreshes process figures on demand and shows them in the tray menu. start_resource_refresh lets
 * only one detached thread run at a time, through RESOURCE_REFRESH_RUNNING. The thread calls
 * refresh_resources, which reads the baseline time under its mutex, lets refresh_sample_count
 * choose zero, one or two samples, and then samples the system figures. The tray pointer is copied
 * under tray_mutex so the line can be set without holding the lock, and the flag is cleared last.
 */
#include "resources/resource_refresh.h"

#include <thread>

#include "resources/resource_line.h"
#include "resources/samplers.h"
#include "util/timing.h"

namespace shell::resources {
namespace {

// Sets the text of the menu item "resources" of the menu-bar icon. Errors are ignored.
void show_resource_line(state::TrayState& tray, const std::string& text) {
  if (tray.tray) tray.tray->set_item_text("resources", text);
}

}  // namespace

int refresh_sample_count(std::optional<std::chrono::steady_clock::time_point> taken_at,
                         std::chrono::steady_clock::time_point now) {
  // Without a baseline, one sample would have nothing to measure CPU against, so two are taken.
  if (!taken_at) return 2;
  const auto whole_seconds = [](std::chrono::milliseconds d) {
    return std::chrono::duration_cast<std::chrono::seconds>(d);
  };
  const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(now - *taken_at);
  // A time scale below 1 shrinks the limits under a second; whole seconds then no longer tell them apart.
  const bool whole = util::time_scale() >= 1.0;
  const auto stale = util::scaled(util::RESOURCE_BASELINE_STALE);
  const auto fresh = util::scaled(util::RESOURCE_BASELINE_FRESH);
  // Ages are truncated to whole seconds, e.g. 2.9 s counts as 2 s.
  const auto counted = whole ? std::chrono::milliseconds(whole_seconds(age)) : age;
  if (counted >= stale) return 2;
  if (counted >= fresh) return 1;
  return 0;
}

void refresh_resources(state::MonitorState& monitor, util::Clock& clock) {
  std::optional<std::chrono::steady_clock::time_point> taken_at;
  {
    std::lock_guard lock(monitor.baseline_mutex);
    taken_at = monitor.baseline.taken_at;
  }
  const int samples = refresh_sample_count(taken_at, std::chrono::steady_clock::now());
  // A recent baseline means the snapshot is current enough; sample_system is skipped too.
  if (samples == 0) return;
  sample_processes(monitor);
  if (samples == 2) {
    // The pause gives the second sample a time window to measure CPU over, against the first.
    clock.sleep_for(util::scaled(util::RESOURCE_SAMPLE_GAP));
    sample_processes(monitor);
  }
  sample_system(monitor);
}

void refresh_tray_resources(state::AppState& state, util::Clock& clock) {
  refresh_resources(state.monitor, clock);
  std::shared_ptr<state::TrayState> tray;
  {
    std::lock_guard lock(state.tray_mutex);
    tray = state.tray;
  }
  if (tray) show_resource_line(*tray, resource_line(state::resource_snapshot(state.monitor)));
  // The flag is cleared only after the line is shown, so a request during this refresh is dropped
  // instead of starting a second thread.
  RESOURCE_REFRESH_RUNNING = false;
}

void start_resource_refresh(std::shared_ptr<state::AppState> state, util::Clock& clock) {
  // exchange sets the flag and returns its old value in one step, so two callers racing here start
  // at most one thread.
  if (RESOURCE_REFRESH_RUNNING.exchange(true)) return;
  // The thread owns a shared_ptr copy that keeps the state alive; clock is captured by reference.
  std::thread([state = std::move(state), &clock] { refresh_tray_resources(*state, clock); }).detach();
}

}  // namespace shell::resources
