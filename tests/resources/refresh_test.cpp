/*
 * Tests the background resource refresh and the writer of system.json. Fixture points the
 * monitor's sources at a scripted process list that logs each run, and at paths under the test
 * directory for the rest, so samples can be counted. start_resource_refresh is driven with a
 * FakeClock and watched through RESOURCE_REFRESH_RUNNING. write_system_json_once is checked for
 * the file it leaves behind and for how it asks for the file to be replaced.
 */
#include <gtest/gtest.h>

#include <thread>

#include "../support/app_state_fixture.h"
#include "../support/eventually.h"
#include "../support/fake_app.h"
#include "../support/fake_clock.h"
#include "../support/temp_dir.h"
#include "resources/resource_refresh.h"
#include "resources/system_json_writer.h"
#include "util/file_io.h"
#include "util/strict_json.h"
#include "util/timing.h"

namespace fs = std::filesystem;

namespace shell::resources {
namespace {

using namespace std::chrono_literals;

using testing::eventually;

struct Fixture : testing::AppStateFixture {
  Fixture() {
    // A process list of the calling process alone that counts its runs.
    testing::write_text(dir / "ps", "#!/bin/sh\necho run >> '" + (dir / "runs").string() +
                                        "'\necho \"$PPID 1 1024 0:01.00 test\"\n");
    fs::permissions(dir / "ps", fs::perms::owner_all);
    state->monitor.sources.ps = dir / "ps";
    // These paths do not exist unless a test creates them.
    state->monitor.sources.pmset = dir / "no-pmset";
    state->monitor.sources.sys_root = dir / "sys";
    state->monitor.sources.proc_root = dir / "proc";
  }
  std::size_t ps_runs() const {
    const auto text = testing::read_text(dir / "runs");
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }
};

// A request while a refresh runs (it pauses 1 s between its two samples) is dropped, not queued.
TEST(ResourceRefresh, OnlyOneRunsAtATime) {
  Fixture f;
  shell::testing::FakeClock clock;
  const auto start = clock.now();
  // This call arrives while the first refresh still runs, so the two runs counted below are the
  // first refresh's two samples.
  start_resource_refresh(f.state, clock);
  start_resource_refresh(f.state, clock);
  ASSERT_TRUE(eventually([] { return !RESOURCE_REFRESH_RUNNING.load(); }));
  EXPECT_EQ(f.ps_runs(), 2u);
  // The FakeClock moved by exactly one pause, so the refresh waited once and did so on the clock
  // it was given.
  EXPECT_EQ(clock.now() - start, util::scaled(util::RESOURCE_SAMPLE_GAP));  // the pause between them
  // Right after: the baseline is fresh, so the next refresh samples nothing.
  start_resource_refresh(f.state, clock);
  ASSERT_TRUE(eventually([] { return !RESOURCE_REFRESH_RUNNING.load(); }));
  EXPECT_EQ(f.ps_runs(), 2u);
  EXPECT_EQ(clock.now() - start, util::scaled(util::RESOURCE_SAMPLE_GAP));
}

TEST(SystemJson, WritesTheFileThroughATemporaryOne) {
  Fixture f;
  fs::create_directories(f.dir / "proc");
  // 2048000 kB divided by 1024 is 2000, the expected totalMb.
  testing::write_text(f.dir / "proc" / "meminfo", "MemTotal: 2048000 kB\nMemAvailable: 1024000 kB\n");
  write_system_json_once(f.state->monitor, f.dir);
  const auto text = testing::read_text(f.dir / "system.json");
  EXPECT_FALSE(fs::exists(f.dir / "system.json.tmp"));
  const auto json = util::parse_strict(text);
  ASSERT_TRUE(json) << text;
  // The file is compact, with no space or newline anywhere.
  EXPECT_EQ(text.find_first_of(" \n"), std::string::npos);
  EXPECT_EQ((*json)["memory"]["totalMb"], 2000);
  EXPECT_EQ((*json)["memory"]["pressure"], "normal");
  // With no battery source under the fixture's paths, percent is null.
  EXPECT_EQ((*json)["battery"]["percent"], nullptr);

  // A data directory that cannot take the file: nothing written, nothing thrown.
  write_system_json_once(f.state->monitor, f.dir / "missing");
  EXPECT_FALSE(fs::exists(f.dir / "missing"));
}

TEST(SystemJson, ReplacesTheFileWithoutWaitingForTheDisk) {
  Fixture f;
  std::vector<std::pair<fs::path, util::DiskSync>> asked;
  // The writer is injected: this one records the path and sync mode, then does the real replace so
  // the file still appears.
  write_system_json_once(f.state->monitor, f.dir,
                         [&](const fs::path& path, std::string_view text, util::DiskSync sync) {
                           asked.emplace_back(path, sync);
                           return util::replace_whole_file(path, text, sync);
                         });
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].first, f.dir / "system.json");
  // DiskSync::skip means the replace does not wait for the data to reach the disk.
  EXPECT_EQ(asked[0].second, util::DiskSync::skip);
  EXPECT_TRUE(util::parse_strict(testing::read_text(f.dir / "system.json")));
}

}  // namespace
}  // namespace shell::resources
