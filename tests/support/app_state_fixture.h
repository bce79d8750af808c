#pragma once
// One application state for unit tests: a fresh data directory with "log" in it, an application (a FakeApp or
// a test's own subclass), the core's context on that directory, and an AppState whose preferences live in
// "app-prefs.json" there, with recording services (FakeServices) stored. The state is not the application's
// managed state until the test asks for it (`manage`).
//
// The process-wide values of state/statics.h are put back to those of a fresh process when the fixture is
// built and again when it goes, so no test sees what another left there. One fixture at a time; the test's
// thread only.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "fake_app.h"
#include "fake_services.h"
#include "prefs/settings.h"
#include "state/app_state.h"
#include "state/statics.h"
#include "temp_dir.h"

namespace shell::testing {

// The values of state/statics.h as a process starts with them.
inline void reset_process_statics() {
  {
    std::lock_guard lock(state::EARLY_ROUTE.mutex);
    state::EARLY_ROUTE.route.reset();
  }
  // The terminate hook is filled once per process: a fresh flag lets the next test fill it again.
  state::QUIT_HOOK.filled = false;
  state::QUIT_HOOK.hook = nullptr;
  std::destroy_at(&state::QUIT_HOOK.once);
  std::construct_at(&state::QUIT_HOOK.once);
  state::TERMINATE_LATER = false;
  state::RETRY_REQUESTED = false;
  state::GLASS_ENABLED = false;
  std::lock_guard lock(state::INTENT_APP.mutex);
  state::INTENT_APP.app.reset();
}

// Resets the process-wide values when built and when it goes; for tests that need no state.
struct StaticsReset {
  StaticsReset() { reset_process_statics(); }
  ~StaticsReset() { reset_process_statics(); }
  StaticsReset(const StaticsReset&) = delete;
  StaticsReset& operator=(const StaticsReset&) = delete;
};

template <class AppType = ui::testing::FakeApp>
class BasicAppStateFixture {
 public:
  // On an application of its own.
  explicit BasicAppStateFixture(prefs::PrefsFile prefs = {})
      : owned_app_(std::make_unique<AppType>()), app(*owned_app_) {
    build(std::move(prefs));
  }
  // On an application the test keeps, for one that has to outlive the fixture.
  explicit BasicAppStateFixture(AppType& kept, prefs::PrefsFile prefs = {}) : app(kept) {
    build(std::move(prefs));
  }
  BasicAppStateFixture(const BasicAppStateFixture&) = delete;
  BasicAppStateFixture& operator=(const BasicAppStateFixture&) = delete;

  const std::filesystem::path& data_dir() const { return dir.path(); }
  std::string log() const { return read_text(data_dir() / "log" / "desktop.log"); }
  // Stores the state as the application's managed state.
  void manage() { app.set_managed_state(state); }

 private:
  StaticsReset statics_;
  std::unique_ptr<AppType> owned_app_;  // none for a kept application; goes last

 public:
  TempDir dir;
  AppType& app;
  std::shared_ptr<state::CoreContext> core = std::make_shared<state::CoreContext>();
  std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
  std::shared_ptr<state::AppState> state;

 private:
  void build(prefs::PrefsFile prefs) {
    std::filesystem::create_directories(dir.path() / "log");
    core->data_dir = dir.path();
    state = std::make_shared<state::AppState>(app, dir.path() / "app-prefs.json", std::move(prefs), core);
    state->set_services(services);
  }
};

using AppStateFixture = BasicAppStateFixture<>;

}  // namespace shell::testing
