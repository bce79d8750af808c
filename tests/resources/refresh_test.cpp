#include <gtest/gtest.h>

#include <thread>

#include "../support/app_state_fixture.h"
#include "resources/resource_refresh.h"
#include "resources/system_json_writer.h"
#include "util/strict_json.h"

namespace fs = std::filesystem;

namespace shell::resources {
namespace {

using namespace std::chrono_literals;

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds deadline = 60s) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

struct Fixture : testing::AppStateFixture {
  Fixture() {
    // A process list of the calling process alone that counts its runs.
    testing::write_text(dir / "ps", "#!/bin/sh\necho run >> '" + (dir / "runs").string() +
                                        "'\necho \"$PPID 1 1024 0:01.00 test\"\n");
    fs::permissions(dir / "ps", fs::perms::owner_all);
    state->monitor.sources.ps = dir / "ps";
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
  start_resource_refresh(f.state);
  start_resource_refresh(f.state);
  ASSERT_TRUE(eventually([] { return !RESOURCE_REFRESH_RUNNING.load(); }));
  EXPECT_EQ(f.ps_runs(), 2u);
  // Right after: the baseline is fresh, so the next refresh samples nothing.
  start_resource_refresh(f.state);
  ASSERT_TRUE(eventually([] { return !RESOURCE_REFRESH_RUNNING.load(); }));
  EXPECT_EQ(f.ps_runs(), 2u);
}

TEST(SystemJson, WritesTheFileThroughATemporaryOne) {
  Fixture f;
  fs::create_directories(f.dir / "proc");
  testing::write_text(f.dir / "proc" / "meminfo", "MemTotal: 2048000 kB\nMemAvailable: 1024000 kB\n");
  write_system_json_once(f.state->monitor, f.dir);
  const auto text = testing::read_text(f.dir / "system.json");
  EXPECT_FALSE(fs::exists(f.dir / "system.json.tmp"));
  const auto json = util::parse_strict(text);
  ASSERT_TRUE(json) << text;
  EXPECT_EQ(text.find_first_of(" \n"), std::string::npos);
  EXPECT_EQ((*json)["memory"]["totalMb"], 2000);
  EXPECT_EQ((*json)["memory"]["pressure"], "normal");
  EXPECT_EQ((*json)["battery"]["percent"], nullptr);

  // A data directory that cannot take the file: nothing written, nothing thrown.
  write_system_json_once(f.state->monitor, f.dir / "missing");
  EXPECT_FALSE(fs::exists(f.dir / "missing"));
}

}  // namespace
}  // namespace shell::resources
