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
#include <string>
#include <utility>

#include "fake_app.h"
#include "fake_services.h"
#include "prefs/settings.h"
#include "state/app_state.h"
#include "statics_reset.h"
#include "temp_dir.h"

namespace shell::testing {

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
  // The process-wide values let go of what they hold while the application still exists.
  ~BasicAppStateFixture() { reset_process_statics(); }
  BasicAppStateFixture(const BasicAppStateFixture&) = delete;
  BasicAppStateFixture& operator=(const BasicAppStateFixture&) = delete;

  const std::filesystem::path& data_dir() const { return dir.path(); }
  std::string log() const { return read_text(data_dir() / "log" / "desktop.log"); }
  // Stores the state as the application's managed state.
  void manage() { app.set_managed_state(state); }

 private:
  StaticsReset statics_;                // first: the values are reset before anything else is built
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
