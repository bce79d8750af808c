#pragma once
// Offering an update that was found and not skipped: the menu-bar item, the page event "update-available",
// a notice (now, once the main window leaves the front, or deferred over quiet hours), the core event
// "shown" once per run while automatic installation is off, and a download in advance while it is on.

#include <atomic>
#include <memory>
#include <string>

#include "state/app_state.h"
#include "util/clock.h"

namespace shell::updates {

// True while a thread waits to notify once the main window leaves the front; at most one such thread.
inline std::atomic<bool> BACKGROUND_NOTIFY_WAITING{false};

// Weighs the page record against the skipped version and offers (see above). Runs on the caller's thread;
// never holds two locks at once.
void offer_update(state::AppState& state);

// The update notice for `version`: shown now, or deferred in quiet hours (dropped beyond 100 waiting); never
// without notification consent. `updateNotified` is set once it counts as notified.
void notify_update_available(state::AppState& state, const std::string& version, const std::string& title);

// Thread body: every 15 s (scaled) until the window leaves the front, then `notify_update_available`; ends
// early when the offer changes, an install starts, the version was notified, the application quits, or after
// a day. Clears BACKGROUND_NOTIFY_WAITING on every way out.
void notify_update_when_backgrounded(std::shared_ptr<state::AppState> state, std::string version,
                                     std::string title, util::Clock& clock = util::real_clock());

}  // namespace shell::updates
