/*
 * Tests the update flow against a fake app whose updater answers from plain fields, counts its
 * downloads and installs, and records each page event as an "event payload" string. The Running
 * fixture starts managed app state and then reads back what the fake services recorded: core
 * update events, menu-bar offer and stage changes, restarts and stops. Its pend and downloaded
 * helpers put a pending release and a package downloaded ahead straight into the update state,
 * under the state's own mutexes, so install and night-install tests begin from a known point. Pure
 * helpers for snapshot JSON, download progress, release notes and update hints are tested without
 * the fixture.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../support/app_state_fixture.h"
#include "../support/eventually.h"
#include "../support/fake_app.h"
#include "../support/fake_services.h"
#include "../support/temp_dir.h"
#include "updates/download_progress.h"
#include "updates/update_calls.h"
#include "updates/update_check.h"
#include "updates/update_commands.h"
#include "updates/update_install.h"
#include "updates/update_loop.h"
#include "updates/update_snapshot.h"

namespace shell::updates {
namespace {

using platform::UpdateRelease;

// An updater that answers from fields and counts its downloads and installs.
struct FakeUpdater {
  // What check answers when check_error is empty; nullopt stands for no newer version.
  std::optional<UpdateRelease> release;
  // When non-empty, check fails with this text and release is ignored.
  std::string check_error;
  // When non-empty, install fails with this text, but only after the attempt is counted.
  std::string install_error;
  std::string cannot_install;  // the bundle's folder cannot be written, when set
  // Reported as one chunk and used as the package size; the default of 4 shows up in any progress
  // taken from a fresh download.
  std::uint64_t package_size = 4;
  int downloads = 0;
  int installs = 0;
};

class UpdaterApp final : public ui::testing::FakeApp {
 public:
  FakeUpdater updater;
  std::vector<std::string> emitted;

  // Each call builds a new client that refers to this app's updater field, so answers and counters
  // changed after creation still apply; the client must not outlive the app.
  std::expected<std::unique_ptr<platform::Updater>, std::string> create_updater() override {
    struct Client final : platform::Updater {
      FakeUpdater& f;
      explicit Client(FakeUpdater& fake) : f(fake) {}
      // An error set in check_error takes priority over any release.
      std::expected<std::optional<UpdateRelease>, std::string> check() override {
        if (!f.check_error.empty()) return std::unexpected(f.check_error);
        return f.release;
      }
      // Counts first, then reports the whole size as one chunk with an unknown total, then
      // finishes; it never fails.
      std::expected<platform::PackageFile, std::string> download(
          const UpdateRelease&, const platform::DownloadCallbacks& c) override {
        ++f.downloads;
        if (c.on_chunk) c.on_chunk(f.package_size, std::nullopt);
        if (c.on_finished) c.on_finished();
        return platform::PackageFile::sized(f.package_size);
      }
      // Counted before the error check, so installs counts attempts, not successes.
      std::expected<void, std::string> install(const UpdateRelease&, const platform::PackageFile&) override {
        ++f.installs;
        if (!f.install_error.empty()) return std::unexpected(f.install_error);
        return {};
      }
      std::expected<void, std::string> check_can_install() override {
        if (!f.cannot_install.empty()) return std::unexpected(f.cannot_install);
        return {};
      }
    };
    return std::make_unique<Client>(updater);
  }
  // Stored as the event name, a space and the compact JSON, e.g. `update-available {"notes":...}`,
  // which tests compare character for character.
  void emit(const std::string& event, const nlohmann::json& payload) override {
    emitted.push_back(event + " " + payload.dump());
  }
};

struct Running : testing::BasicAppStateFixture<UpdaterApp> {
  explicit Running(prefs::PrefsFile prefs = {}) : BasicAppStateFixture(std::move(prefs)) {
    manage();
    services->notices_taken = false;
  }
  // The props of each core event reported, the menu-bar item's changes, and the calls of one kind.
  std::vector<std::string> events() const { return props_of("event update "); }
  // Keeps the recorded calls that begin with "offer " or "stage " in their original order; a
  // skipped offer shows as "offer -".
  std::vector<std::string> tray() const {
    std::vector<std::string> changes;
    for (const auto& call : services->calls())
      if (call.starts_with("offer ") || call.starts_with("stage ")) changes.push_back(call);
    return changes;
  }
  int restarts() const { return services->count("restart"); }
  int stops() const { return services->count("stop"); }
  // Strips the prefix, so events() returns only the JSON props of each "event update " call.
  std::vector<std::string> props_of(const std::string& prefix) const {
    std::vector<std::string> props;
    for (const auto& call : services->calls())
      if (call.starts_with(prefix)) props.push_back(call.substr(prefix.size()));
    return props;
  }
  // Sets a release that carries only a version, under pending_update_mutex like the code under
  // test.
  void pend(const std::string& version) {
    std::lock_guard lock(state->update.pending_update_mutex);
    state->update.pending_update = UpdateRelease{.version = version};
  }
  // The 2-byte package explains why installs from it report done and total of 2.
  void downloaded(const std::string& version) {
    std::lock_guard lock(state->update.downloaded_mutex);
    state->update.downloaded =
        state::DownloadedPackage{.version = version, .package = platform::PackageFile::sized(2)};
  }
  // Read through a prefs snapshot, so it sees the value the install code has stored.
  std::uint32_t failures() { return prefs::prefs_file_snapshot(state->prefs).update_failures; }
};

prefs::PrefsFile prefs_with(bool install, std::uint32_t failures = 0) {
  prefs::PrefsFile file;
  file.settings.updates_install = install;
  file.update_failures = failures;
  return file;
}

// An empty state gives all nulls. Note keys come out sorted at every level. A done count left from
// earlier stays hidden until a download starts, and a chunk of 7 with no length then shows done 7
// and total 0.
TEST(UpdateSnapshot, PageJsonAndTimes) {
  state::UpdateState state;
  EXPECT_EQ(update_state_to_json(update_state_snapshot(state)),
            R"({"checkedAt":null,"available":null,"skipped":null,"installing":false,"download":null})");
  state.page.skipped = "0.10.5";
  state.page.available =
      state::AvailableUpdate{.version = "0.10.6", .notes = {{"z", 1}, {"a", {{"y", 1}, {"b", 2}}}}};
  state.progress.done = 5;  // left from an earlier download: not shown while downloading is clear
  EXPECT_EQ(
      update_state_to_json(update_state_snapshot(state)),
      R"({"checkedAt":null,"available":{"version":"0.10.6","date":null,"notes":{"a":{"b":2,"y":1},"z":1}},)"
      R"("skipped":"0.10.5","installing":false,"download":null})");
  const auto number = start_download(state.progress);
  report_chunk(state.progress, number, 7, std::nullopt);
  EXPECT_NE(update_state_to_json(update_state_snapshot(state))
                .find(R"("download":{"done":7,"total":0,"finished":false})"),
            std::string::npos);
  // Covers the epoch, a leap day and one second before the epoch, which must land on the earlier
  // second, not round toward zero.
  for (auto [seconds, text] : {std::pair<std::int64_t, const char*>{0, "1970-01-01T00:00:00Z"},
                               {951782400, "2000-02-29T00:00:00Z"},
                               {-1, "1969-12-31T23:59:59Z"}})
    EXPECT_EQ(format_iso8601_utc(seconds), text);
}

// start_download hands out a number; reports and clears carrying an older number must change
// nothing once a newer download has begun.
TEST(DownloadProgress, OnlyTheNewestDownloadReports) {
  state::DownloadProgress progress;
  const auto older = start_download(progress);
  report_chunk(progress, older, 10, 100);
  const auto newer = start_download(progress);
  // Starting the newer download has already reset the counters to 0, so these stale calls must not
  // raise them again or clear downloading.
  report_chunk(progress, older, 10, 100);
  report_finished(progress, older);
  clear_downloading(progress, older);
  EXPECT_EQ(progress.done, 0u);
  EXPECT_EQ(progress.total, 0u);
  EXPECT_FALSE(progress.finished);
  EXPECT_TRUE(progress.downloading);
  report_chunk(progress, newer, 3, std::nullopt);
  report_chunk(progress, newer, 4, std::nullopt);
  EXPECT_EQ(progress.done, 7u);
  EXPECT_EQ(progress.total, 0u) << "no Content-Length: total stays 0 while done grows";
  // A whole-package report sets done and total to the same size and marks the download finished.
  report_whole(progress, newer, 42);
  EXPECT_EQ(progress.done, 42u);
  EXPECT_EQ(progress.total, 42u);
  EXPECT_TRUE(progress.finished);
}

// Notes missing, not JSON, or JSON but not an object are replaced by a default object built from
// the version, whose date comes from pub_date or is null without one. An object is kept as given;
// a string "date" inside it wins over pub_date, while a non-string one leaves the date to
// pub_date.
TEST(UpdateCheck, NotesRule) {
  const struct {
    std::optional<std::string> notes;
    std::optional<std::int64_t> pub_date;
    std::string want_notes;
    std::optional<std::string> want_date;
  } cases[] = {
      {std::nullopt, 0,
       R"({"date":"1970-01-01T00:00:00Z","items":[],"title":"Brevanto 1.0.0","version":"1.0.0"})",
       "1970-01-01T00:00:00Z"},
      {"[1]", std::nullopt, R"({"date":null,"items":[],"title":"Brevanto 1.0.0","version":"1.0.0"})",
       std::nullopt},
      {"not json", std::nullopt, R"({"date":null,"items":[],"title":"Brevanto 1.0.0","version":"1.0.0"})",
       std::nullopt},
      {R"({"title":"T","date":"D"})", 0, R"({"date":"D","title":"T"})", "D"},
      {R"({"date":5})", 0, R"({"date":5})", "1970-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    auto available = available_update_of({.version = "1.0.0", .notes = c.notes, .pub_date = c.pub_date});
    EXPECT_EQ(available.notes.dump(), c.want_notes);
    EXPECT_EQ(available.date, c.want_date);
  }
}

// Two checks of the same release announce it once as "shown" but emit the page event each time.
// The page payload lifts the notes' title to the top level.
TEST(UpdateOffer, SkippedVersionIsNotOfferedAndAnnouncedOncePerRun) {
  Running run;
  run.app.updater.release = UpdateRelease{.version = "0.10.5", .notes = R"({"title":"New"})"};
  ASSERT_TRUE(check_for_update(*run.state));
  ASSERT_TRUE(check_for_update(*run.state));
  EXPECT_EQ(run.events(), (std::vector<std::string>{R"({"action":"shown","to_version":"0.10.5"})"}));
  ASSERT_EQ(run.app.emitted.size(), 2u);
  EXPECT_EQ(run.app.emitted[0],
            R"(update-available {"notes":{"title":"New"},"title":"New","version":"0.10.5"})");
  EXPECT_NE(run.log().find("update: есть 0.10.5"), std::string::npos);
  EXPECT_NE(run.log().find("update: предлагаю 0.10.5"), std::string::npos);

  // The padded argument is trimmed before it is stored, yet logged as given, so the log holds the
  // spaces.
  skip_version_command(*run.state, " 0.10.5 ");
  EXPECT_EQ(run.tray().back(), "offer -");
  EXPECT_EQ(run.app.emitted.size(), 2u) << "no page event for a skipped version";
  EXPECT_EQ(prefs::prefs_file_snapshot(run.state->prefs).skipped_version, "0.10.5");
  EXPECT_NE(run.log().find("update: пропустить  0.10.5 "), std::string::npos);
}

// With automatic install on, a check starts a download ahead in the background; the test waits for
// it to end, then expects no "shown" event and a stored package while the page's progress stays
// idle.
TEST(UpdateOffer, AutomaticInstallDownloadsAheadWithoutAShownEvent) {
  Running run(prefs_with(true));
  run.app.updater.release = UpdateRelease{.version = "0.10.5"};
  ASSERT_TRUE(check_for_update(*run.state));
  testing::eventually([&] { return !run.state->update.predownload_running; });
  ASSERT_FALSE(run.state->update.predownload_running);
  EXPECT_TRUE(run.events().empty());
  // Held to the end of the test while downloaded is read.
  std::lock_guard lock(run.state->update.downloaded_mutex);
  ASSERT_TRUE(run.state->update.downloaded);
  EXPECT_EQ(run.state->update.downloaded->version, "0.10.5");
  EXPECT_FALSE(run.state->update.progress.downloading) << "the page shows no download in advance";
}

// A package already downloaded for the pending version is installed as is: no download, one
// install, progress filled from its 2 bytes, then one stop and one restart. installing stays set,
// so a second request is refused.
TEST(UpdateInstall, APackageDownloadedAheadInstallsWithoutASecondDownload) {
  Running run;
  run.pend("0.10.5");
  run.downloaded("0.10.5");
  EXPECT_EQ(install_pending_update(*run.state), std::nullopt);
  EXPECT_EQ(run.app.updater.downloads, 0);
  EXPECT_EQ(run.app.updater.installs, 1);
  EXPECT_EQ(run.state->update.progress.done, 2u);
  EXPECT_EQ(run.state->update.progress.total, 2u);
  EXPECT_TRUE(run.state->update.progress.finished);
  EXPECT_EQ(run.stops(), 1);
  EXPECT_EQ(run.restarts(), 1);
  EXPECT_NE(run.log().find("update: поставлено 0.10.5, перезапуск"), std::string::npos);
  EXPECT_EQ(install_pending_update(*run.state), "Обновление уже ставится");
}

// The stored package is for 0.10.5 but 0.10.6 is pending, so it is not installed and the pending
// version is downloaded once instead.
TEST(UpdateInstall, APackageOfAnotherVersionIsDroppedAndThePendingOneDownloaded) {
  Running run;
  run.pend("0.10.6");
  run.downloaded("0.10.5");
  EXPECT_EQ(install_pending_update(*run.state), std::nullopt);
  EXPECT_EQ(run.app.updater.downloads, 1);
  EXPECT_NE(run.log().find("update: скачиваю 0.10.6"), std::string::npos);
}

// check_can_install runs before any download or stop. Its raw error goes only to the log; the user
// gets a general message, a "failed" event is reported, installing is cleared and the failure
// count is left alone.
TEST(UpdateInstall, ABundleThatCannotBeReplacedFailsBeforeDownloadingOrStopping) {
  Running run;
  run.pend("0.10.5");
  run.app.updater.cannot_install = "the bundle's folder /usr/lib cannot be written";
  EXPECT_EQ(install_pending_update(*run.state),
            "Не получилось поставить обновление: нет права записи в папку программы.");
  EXPECT_EQ(run.app.updater.downloads, 0);
  EXPECT_EQ(run.app.updater.installs, 0);
  EXPECT_EQ(run.stops(), 0);
  EXPECT_EQ(run.restarts(), 0);
  EXPECT_EQ(run.failures(), 0u) << "no failed install is counted";
  EXPECT_FALSE(run.state->update.installing);
  EXPECT_EQ(run.events().back(), R"({"action":"failed","error_code":"E_UPDATE_FAILED"})");
  EXPECT_NE(run.log().find("update: the bundle's folder /usr/lib cannot be written"), std::string::npos);
}

// With nothing pending and the check answering no release, the request is first accepted and then
// fails, and no restart happens.
TEST(UpdateInstall, NothingPendingAndNoNewerVersionFails) {
  Running run;
  EXPECT_EQ(install_pending_update(*run.state), "Установлена последняя версия");
  EXPECT_EQ(run.events(),
            (std::vector<std::string>{R"({"action":"accepted"})",
                                      R"({"action":"failed","error_code":"E_UPDATE_FAILED"})"}));
  EXPECT_FALSE(run.state->update.installing);
  EXPECT_EQ(run.restarts(), 0);
}

// At minute 150, with automatic install on and a status known, a night install is due. Each failed
// install raises the stored failure count, and after two in a row none is due even with a package
// ready.
TEST(UpdateInstall, FailedInstallsCountAndTwoStopTheNightInstall) {
  Running run(prefs_with(true));
  run.app.updater.install_error = "disk full";
  constexpr std::uint32_t NIGHT = 150;
  {
    // A known status is one of the night-install conditions.
    std::lock_guard lock(run.state->last_status_mutex);
    run.state->last_status = state::Status{};
  }
  for (std::uint32_t expected = 1; expected <= 2; ++expected) {
    run.pend("0.10.5");
    run.downloaded("0.10.5");
    EXPECT_TRUE(night_install_due(*run.state, NIGHT));
    EXPECT_EQ(install_pending_update(*run.state), std::nullopt);
    EXPECT_EQ(run.failures(), expected);
    run.state->update.installing = false;  // the restart that would follow
  }
  EXPECT_NE(run.log().find("update: не поставилось: disk full"), std::string::npos);
  run.downloaded("0.10.5");
  EXPECT_FALSE(night_install_due(*run.state, NIGHT)) << "two failures in a row";
  // An install the user asks for still runs, and its success clears the count.
  run.app.updater.install_error.clear();
  // The pending release set by the last pass is still there, so this user-asked install runs.
  EXPECT_EQ(install_pending_update(*run.state), std::nullopt);
  EXPECT_EQ(run.failures(), 0u);
}

// The night window is minutes 120 to 299, so 05:00 is already outside it. Every other row changes
// one condition from a due case and must make the install not due.
TEST(UpdateLoop, NightInstallConditions) {
  const struct {
    const char* what;
    std::uint32_t minutes;
    bool install_pref, status_known, window_visible, skipped, package, due;
  } cases[] = {
      // what, minutes, automatic install, status known, window visible, skipped, package ahead, due
      {"02:00", 120, true, true, false, false, true, true},
      {"04:59", 299, true, true, false, false, true, true},
      {"05:00", 300, true, true, false, false, true, false},
      {"01:59", 119, true, true, false, false, true, false},
      {"automatic install off", 150, false, true, false, false, true, false},
      {"no status yet", 150, true, false, false, false, true, false},
      {"window visible", 150, true, true, true, false, true, false},
      {"version skipped", 150, true, true, false, true, true, false},
      {"no package ahead", 150, true, true, false, false, false, false},
  };
  for (const auto& c : cases) {
    // A new fixture per row, so no package, status or page state carries over between rows.
    Running run(prefs_with(c.install_pref));
    run.pend("0.10.5");
    if (c.package) run.downloaded("0.10.5");
    if (c.status_known) {
      std::lock_guard lock(run.state->last_status_mutex);
      run.state->last_status = state::Status{};
    }
    run.services->window_visible = c.window_visible;
    {
      std::lock_guard lock(run.state->update.page_mutex);
      // The page's available version matches the pending one, so a skipped value names exactly the
      // offered version.
      run.state->update.page.available = state::AvailableUpdate{.version = "0.10.5"};
      if (c.skipped) run.state->update.page.skipped = "0.10.5";
    }
    EXPECT_EQ(night_install_due(*run.state, c.minutes), c.due) << c.what;
  }
}

// The hint counts only when the file holds an object whose "version" string is newer than the
// current 0.10.4. Extra keys are ignored; an equal or older version, a non-string version, a
// non-object or invalid JSON all give nothing.
TEST(UpdateLoop, HintsOfNewerVersionsOnly) {
  testing::TempDir dir;
  const struct {
    const char* text;
    std::optional<std::string> hint;
  } cases[] = {
      {R"({"version":"0.10.5","x":1})", "0.10.5"},
      {R"({"version":"0.10.4"})", std::nullopt},
      {R"({"version":"0.10.3"})", std::nullopt},
      {R"({"version":5})", std::nullopt},
      {R"(["0.10.5"])", std::nullopt},
      {"not json", std::nullopt},
  };
  EXPECT_EQ(newer_hint(dir, "0.10.4"), std::nullopt) << "missing file";
  for (const auto& c : cases) {
    // Each row overwrites the same file in the same folder.
    testing::write_text(dir / "update-hint.json", c.text);
    EXPECT_EQ(newer_hint(dir, "0.10.4"), c.hint) << c.text;
  }
}

}  // namespace
}  // namespace shell::updates
