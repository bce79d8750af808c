/*
 * Tests PrefsStore with load_prefs and update_prefs on real files. Loading falls back to defaults
 * on a missing, unreadable or damaged file and never rewrites it; a save writes the pretty form
 * plus a newline through "app-prefs.json.tmp", which is gone afterwards. A failed save returns the
 * system's error text while the change stays in memory, concurrent updates lose nothing, and a
 * process killed mid-save leaves a file that still parses.
 */
#include "prefs/prefs_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>
#include <vector>

#include "prefs/prefs_json.h"
#include "../support/temp_dir.h"

namespace shell::prefs {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

TEST(PrefsStore, LoadsDefaultsFromAMissingUnreadableOrDamagedFile) {
  TempDir dir;
  const auto path = dir / "app-prefs.json";
  EXPECT_EQ(load_prefs(path), PrefsFile{});
  for (const std::string& text : {std::string(""), std::string("[]"), std::string("\xEF\xBB\xBF{}"),
                                  std::string("{\"menubarIcon\": \"x\", \"dockBadge\": false}"),
                                  std::string("{\"lang\": \"\xC3\"}"), std::string("{} {}")}) {
    write_text(path, text);
    EXPECT_EQ(load_prefs(path), PrefsFile{}) << text;
    EXPECT_EQ(read_text(path), text) << "a damaged file is left as it is";
  }
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);  // exists but cannot be read as a file
  EXPECT_EQ(load_prefs(path), PrefsFile{});
}

TEST(PrefsStore, FirstSaveWritesThePrettyFormAndLeavesNoTemporaryFile) {
  TempDir dir;
  const auto path = dir / "app-prefs.json";
  PrefsStore store(path, load_prefs(path));
  ASSERT_TRUE(update_prefs(store, [](PrefsFile& f) { f.settings.theme = "dark"; }).has_value());
  const PrefsFile expected = prefs_file_snapshot(store);
  EXPECT_EQ(expected.settings.theme, "dark");
  EXPECT_EQ(read_text(path), prefs_file_to_pretty_json(expected) + "\n");
  // 24 keys, since no optional version text is set.
  EXPECT_EQ(nlohmann::json::parse(read_text(path)).size(), 24u);
  EXPECT_FALSE(std::filesystem::exists(dir / "app-prefs.json.tmp"));
  EXPECT_EQ(load_prefs(path), expected);
}

TEST(PrefsStore, NullOptionalTextsAndUnknownKeysAreGoneAfterTheNextSave) {
  TempDir dir;
  const auto path = dir / "app-prefs.json";
  write_text(path, R"({"lastSeenVersion": null, "notify.followUpDays": 9, "future": {"x": [1, 2]}})");
  PrefsStore store(path, load_prefs(path));
  // Null and unknown keys do not stop the known value being read.
  EXPECT_EQ(settings_snapshot(store).notify_follow_up_days, 9u);
  ASSERT_TRUE(update_prefs(store, [](PrefsFile& f) { f.skipped_version = "1.2"; }).has_value());
  const std::string saved = read_text(path);
  EXPECT_EQ(saved.find("lastSeenVersion"), std::string::npos);
  EXPECT_EQ(saved.find("future"), std::string::npos);
  EXPECT_NE(saved.find("  \"notify.followUpDays\": 9,\n"), std::string::npos);
  EXPECT_NE(saved.find("  \"skippedVersion\": \"1.2\",\n"), std::string::npos);
}

TEST(PrefsStore, AFailedSaveReturnsTheSystemTextAndKeepsTheChangeInMemory) {
  struct Case {
    const char* name;
    std::function<std::filesystem::path(const TempDir&)> prepare;
    std::string error;
  };
  // Errors read as the system message with its errno: 21 is EISDIR and 20 is ENOTDIR.
  const Case cases[] = {
      {"temporary path is a directory",
       [](const TempDir& d) {
         // Opening the temporary file fails since a directory holds its name.
         std::filesystem::create_directory(d / "app-prefs.json.tmp");
         return d / "app-prefs.json";
       },
       "Is a directory (os error 21)"},
      {"data directory is a file",
       [](const TempDir& d) {
         write_text(d / "data", "");
         return d / "data" / "app-prefs.json";
       },
       "Not a directory (os error 20)"},
      {"rename over a non-empty directory",
       [](const TempDir& d) {
         // The temporary file can be written, but renaming it over a non-empty directory fails.
         std::filesystem::create_directories(d / "app-prefs.json" / "x");
         return d / "app-prefs.json";
       },
       "Is a directory (os error 21)"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    PrefsStore store(c.prepare(dir), PrefsFile{});
    auto saved = update_prefs(store, [](PrefsFile& f) { f.settings.menubar_icon = false; });
    ASSERT_FALSE(saved.has_value()) << c.name;
    EXPECT_EQ(saved.error(), c.error) << c.name;
    // The store keeps the change though the disk did not get it.
    EXPECT_FALSE(settings_snapshot(store).menubar_icon) << c.name;
  }
}

TEST(PrefsStore, CountsAndResetsUpdateFailures) {
  TempDir dir;
  PrefsStore store(dir / "app-prefs.json", PrefsFile{});
  ASSERT_TRUE(record_update_failure(store).has_value());
  ASSERT_TRUE(record_update_failure(store).has_value());
  // Each recorded failure is saved, so the disk already shows 2.
  EXPECT_EQ(load_prefs(store.path()).update_failures, 2u);
  ASSERT_TRUE(reset_update_failures(store).has_value());
  EXPECT_EQ(load_prefs(store.path()).update_failures, 0u);
  EXPECT_EQ(prefs_file_snapshot(store).update_failures, 0u);
}

TEST(PrefsStore, ConcurrentSavesLoseNoChange) {
  TempDir dir;
  PrefsStore store(dir / "app-prefs.json", PrefsFile{});
  constexpr int THREADS = 8;
  constexpr int SAVES = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&store] {
      for (int i = 0; i < SAVES; ++i) {
        EXPECT_TRUE(record_update_failure(store).has_value());
        // A reader during the saves never sees followUpDays below its default of 5.
        EXPECT_GE(settings_snapshot(store).notify_follow_up_days, 5u);
      }
    });
  for (auto& thread : threads) thread.join();
  // 8 × 50 = 400 increments, in memory and on disk, so none was lost between threads.
  EXPECT_EQ(prefs_file_snapshot(store).update_failures, THREADS * SAVES);
  EXPECT_EQ(load_prefs(store.path()).update_failures, THREADS * SAVES);
}

// A process killed at a random moment while it saves again and again never leaves a damaged file: the file
// always holds the old or the new record.
TEST(PrefsStore, SurvivesBeingKilledInTheMiddleOfASave) {
  TempDir dir;
  const auto path = dir / "app-prefs.json";
  {
    PrefsStore store(path, PrefsFile{});
    // 600 'v' characters serve as a marker the child never changes, so it must be in every file
    // the child leaves.
    ASSERT_TRUE(
        update_prefs(store, [](PrefsFile& f) { f.skipped_version = std::string(600, 'v'); }).has_value());
  }
  // Seed 42 fixes the kill delays, each under 4 ms.
  std::mt19937 random(42);
  for (int round = 0; round < 150; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child starts from the file on disk, so every save carries the marker.
      PrefsStore store(path, load_prefs(path));
      for (std::uint32_t i = 0;; ++i)
        (void)update_prefs(store, [i](PrefsFile& f) {
          f.settings.notify_follow_up_days = i;
          // Lengths from 0 to 699 make the file grow and shrink between saves.
          f.update_notified = std::string(i % 700, 'n');
        });
    }
    ::usleep(static_cast<useconds_t>(random() % 4000));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const auto parsed = parse_prefs_file(read_text(path));
    // Any cut-off or mixed file would be refused here.
    ASSERT_TRUE(parsed.has_value()) << "round " << round << ": " << parsed.error();
    EXPECT_EQ(parsed->skipped_version, std::string(600, 'v'));
  }
}

}  // namespace
}  // namespace shell::prefs
