/*
 * Tests two quit paths. install_update_on_quit runs against prefs and update state built per case;
 * the log and the failure count show whether an install was tried, and every case must still allow
 * exit and set the core quitting. The system quit test keeps a terminate handler through
 * TerminatingApp and holds the core's stop mutex, which keeps the shutdown thread inside
 * stop_children. It checks that requests are deferred until the children stop and then answered
 * once through reply_terminate.
 */
#include "main/quit.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "../support/app_state_fixture.h"
#include "core_fixture.h"
#include "state/app_state.h"
#include "state/statics.h"

namespace shell::main {
namespace {

struct InstallCase {
  const char* name;
  bool install_on;
  std::uint32_t failures;
  std::optional<std::string> pending;
  std::optional<std::string> downloaded;
  std::optional<std::string> skipped;
  bool attempted;
};

TEST(InstallOnQuit, InstallsOnlyTheMatchingPackageOfAnUnskippedVersion) {
  // An install is tried only when automatic installation is on, fewer than two failures are
  // recorded, the downloaded package's version equals the pending one, and that version is not
  // skipped. A skip of another version does not block it.
  const InstallCase cases[] = {
      {"matching package", true, 0, "1.2.4", "1.2.4", std::nullopt, true},
      {"one failure so far", true, 1, "1.2.4", "1.2.4", "1.2.3", true},
      {"package of another version", true, 0, "1.2.4", "1.2.3", std::nullopt, false},
      {"two failures", true, 2, "1.2.4", "1.2.4", std::nullopt, false},
      {"skipped version", true, 0, "1.2.4", "1.2.4", "1.2.4", false},
      {"automatic installation off", false, 0, "1.2.4", "1.2.4", std::nullopt, false},
      {"nothing downloaded", true, 0, "1.2.4", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    prefs::PrefsFile file;
    file.settings.updates_install = c.install_on;
    file.update_failures = c.failures;
    file.skipped_version = c.skipped;
    shell::testing::AppStateFixture fixture(file);
    const auto& core = fixture.core;
    const auto& state = fixture.state;
    if (c.pending) state->update.pending_update = state::UpdateRecord{.version = *c.pending};
    if (c.downloaded)
      state->update.downloaded = state::DownloadedPackage{*c.downloaded, platform::PackageFile::sized(3)};

    install_update_on_quit(state);

    const auto log = fixture.log();
    // In these cases every attempt writes the checked line and raises update_failures by one; for
    // example, 1 becomes 2.
    EXPECT_EQ(log.find("update: при выходе не поставилось: ") != std::string::npos, c.attempted) << c.name;
    EXPECT_EQ(prefs::prefs_file_snapshot(state->prefs).update_failures, c.failures + (c.attempted ? 1 : 0))
        << c.name;
    EXPECT_TRUE(state->exit_allowed) << c.name;
    EXPECT_TRUE(core->quitting) << c.name;
  }
}

// Keeps the terminate handler the shell installs, and what the quit answers through the application.
class TerminatingApp : public ui::testing::FakeApp {
 public:
  // Keeps the handler and reports that interception succeeded, so intercept_system_quit returns
  // true.
  bool intercept_terminate(platform::TerminateHandler handler) override {
    handler_ = std::move(handler);
    return true;
  }
  void reply_terminate() override { ++replies; }
  // Counts exits instead of ending the test process.
  void exit(int) override { ++exits; }
  // The system's terminate request: true for "now".
  bool ask() { return handler_(); }

  std::atomic<int> replies{0}, exits{0};

 private:
  platform::TerminateHandler handler_;
};

TEST(SystemQuit, IsAnsweredLaterWhileTheChildrenStopAndNowOnceTheyAreStopped) {
  // The shutdown thread may still be returning through the application when the test ends, so this one
  // outlives the test.
  static auto* const app = new TerminatingApp;
  shell::testing::BasicAppStateFixture<TerminatingApp> fixture(*app);
  const auto& core = fixture.core;
  const auto& state = fixture.state;
  fixture.manage();
  ASSERT_TRUE(intercept_system_quit(*app));

  // The shutdown thread waits in stop_children until the test lets it go on.
  std::unique_lock stopping(core->stop_mutex);
  // False means the answer comes later; the request waits for reply_terminate.
  EXPECT_FALSE(app->ask());
  EXPECT_TRUE(testing::wait_until([&] { return state->quit_started.load(); }));
  EXPECT_FALSE(app->ask()) << "a request while the quit runs is answered later again";
  EXPECT_FALSE(state->exit_allowed);
  stopping.unlock();

  // Releasing the mutex let the stop finish; the waiting request must then be answered by one
  // reply, not by an exit.
  ASSERT_TRUE(testing::wait_until([&] { return app->replies + app->exits > 0; }));
  EXPECT_EQ(app->replies, 1) << "the quit answers the waiting request";
  EXPECT_EQ(app->exits, 0);
  EXPECT_TRUE(core->stopped);
  EXPECT_TRUE(app->ask()) << "the children are stopped: answered now";
  // The flag for a deferred answer ends up cleared after the reply.
  EXPECT_FALSE(state::TERMINATE_LATER);
  const auto log = fixture.log();
  std::size_t asks = 0;
  // Three requests were made, but only two of them wrote the counted line.
  for (std::size_t at = 0; (at = log.find("quit: выход по просьбе системы", at)) != std::string::npos; ++at)
    ++asks;
  EXPECT_EQ(asks, 2u);
  // Detaches the state from the app, which outlives the test.
  app->set_managed_state(nullptr);
}

}  // namespace
}  // namespace shell::main
