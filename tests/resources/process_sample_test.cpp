#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "../support/eventually.h"
#include "../support/private_network.h"
#include "../support/temp_dir.h"
#include "resources/model_memory.h"
#include "resources/samplers.h"

namespace fs = std::filesystem;

namespace shell::resources {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;

constexpr pid_t SELF = 100;

// The shell (100) with a child (101) and grandchild (102), a model server elsewhere (300) and an unrelated
// process (200); `cpu` is added to every process's cumulative CPU seconds.
std::vector<ProcRow> rows_with(double cpu, bool with_model = true) {
  std::vector<ProcRow> rows = {
      {1, 0, 5000, 10 + cpu, "init"},       {SELF, 1, 9000, 1 + cpu, "brevanto"},
      {101, SELF, 2048, 0 + cpu, "php"},    {102, 101, 1024, 0 + cpu, "php"},
      {200, 1, 4096, 3 + cpu, "unrelated"},
  };
  if (with_model) rows.push_back({300, 1, 204800, 5 + cpu, "/usr/local/bin/ollama serve"});
  return rows;
}

struct Monitor : state::MonitorState {
  Monitor() { cpu_count = 8; }
};

TEST(ProcessSample, GroupsTheShellTreeAndTheModelServer) {
  Monitor monitor;
  int asked = 0;
  record_process_sample(monitor, rows_with(0), SELF, Time(100s), [&] {
    ++asked;
    return std::optional<std::uint64_t>(1536);
  });
  auto snapshot = state::resource_snapshot(monitor);
  EXPECT_EQ(snapshot.shell_mem_mb, 3u);  // 2048 + 1024 KiB, without the shell's own 9000
  EXPECT_TRUE(snapshot.model_running);
  EXPECT_EQ(snapshot.model_mem_mb, 1536u);
  EXPECT_EQ(snapshot.shell_cpu, 0.0);  // the first sample has no baseline
  EXPECT_EQ(asked, 1);

  // A model-size answer below the process figure keeps the process figure; no answer too.
  record_process_sample(monitor, rows_with(0), SELF, Time(101s),
                        [] { return std::optional<std::uint64_t>(100); });
  EXPECT_EQ(state::resource_snapshot(monitor).model_mem_mb, 200u);
  record_process_sample(monitor, rows_with(0), SELF, Time(102s), [] { return std::nullopt; });
  EXPECT_EQ(state::resource_snapshot(monitor).model_mem_mb, 200u);

  // No model-server process: not running, no memory, no request.
  record_process_sample(monitor, rows_with(0, false), SELF, Time(103s), [&] {
    ++asked;
    return std::optional<std::uint64_t>(1536);
  });
  snapshot = state::resource_snapshot(monitor);
  EXPECT_FALSE(snapshot.model_running);
  EXPECT_EQ(snapshot.model_mem_mb, 0u);
  EXPECT_EQ(asked, 1);
}

TEST(ProcessSample, CpuShareSinceThePreviousSample) {
  Monitor monitor;
  const auto none = [] { return std::optional<std::uint64_t>(); };
  record_process_sample(monitor, rows_with(0), SELF, Time(100s), none);
  // 0.4 s later: too close, both groups 0.0, but the baseline is replaced.
  record_process_sample(monitor, rows_with(0.2), SELF, Time(100s + 400ms), none);
  EXPECT_EQ(state::resource_snapshot(monitor).shell_cpu, 0.0);
  EXPECT_EQ(state::resource_snapshot(monitor).model_cpu, 0.0);
  // 1 s later each process used 2 s more: 2 s / 1 s / 8 CPUs = 25 % each; the shell group has two.
  record_process_sample(monitor, rows_with(2.2), SELF, Time(101s + 400ms), none);
  EXPECT_DOUBLE_EQ(state::resource_snapshot(monitor).model_cpu, 25.0);
  EXPECT_DOUBLE_EQ(state::resource_snapshot(monitor).shell_cpu, 50.0);
  // A process new since the last sample counts with its whole CPU time; a counter that went back counts 0.
  auto rows = rows_with(2.2);
  rows.push_back({103, SELF, 0, 0.8, "new"});
  rows[2].cpu_seconds = 0;
  record_process_sample(monitor, rows, SELF, Time(102s + 400ms), none);
  EXPECT_DOUBLE_EQ(state::resource_snapshot(monitor).shell_cpu, 10.0);  // 0.8 / 8 CPUs
}

TEST(ProcessSample, RoundsToOneDecimalHalvesAwayFromZero) {
  EXPECT_DOUBLE_EQ(round_to_tenth(12.25), 12.3);
  EXPECT_DOUBLE_EQ(round_to_tenth(0.04), 0.0);
  EXPECT_DOUBLE_EQ(round_to_tenth(99.95), 100.0);
}

// A ps that prints garbage, nothing, hangs or cannot be run changes no figure.
TEST(ProcessSample, BadProcessListKeepsTheFigures) {
  testing::TempDir dir;
  Monitor monitor;
  record_process_sample(monitor, rows_with(0), ::getpid(), std::chrono::steady_clock::now(),
                        [] { return std::optional<std::uint64_t>(1536); });
  const auto before = state::resource_snapshot(monitor);
  const std::pair<std::string, std::string> programs[] = {
      {"garbage", "#!/bin/sh\nhead -c 4096 /dev/urandom\necho 'PID PPID RSS'\n"},
      {"nothing", "#!/bin/sh\nexit 0\n"},
      {"fails", "#!/bin/sh\necho 'oops' >&2\nexit 1\n"},
  };
  for (const auto& [name, script] : programs) {
    testing::write_text(dir / name, script);
    fs::permissions(dir / name, fs::perms::owner_all);
  }
  for (const std::string name : {"garbage", "nothing", "fails", "missing"}) {
    monitor.sources.ps = dir / name;
    sample_processes(monitor);
    const auto after = state::resource_snapshot(monitor);
    EXPECT_EQ(after.model_running, before.model_running) << name;
    EXPECT_EQ(after.model_mem_mb, before.model_mem_mb) << name;
  }
}

// The real ps against a stand-in model server started by the test (so also in the shell's group) that
// reports two models of 1 GiB and 512 MiB on port 11434 of a network of the test's own.
TEST(ProcessSample, RealProcessListAndModelServer) {
  REQUIRE_PRIVATE_NETWORK();
  testing::TempDir dir;
  // The interpreter under the model server's name, so that the process list shows "ollama".
  const fs::path server = dir / "ollama";
  fs::create_symlink(fs::canonical("/usr/bin/php"), server);
  fs::copy_file(fs::path(BREVANTO_FIXTURES_DIR) / "model_server" / "ollama", dir / "serve");
  testing::write_text(dir / "ps.json",
                      R"({"models":[{"name":"a","size":1073741824},{"name":"b","size":536870912}]})");
  std::string path = server.string();
  std::string script = (dir / "serve").string();
  char* argv[] = {path.data(), script.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
  const auto answers = [] { return query_model_memory(11434, {300ms, 1s, 2s}).has_value(); };
  const bool listening = testing::eventually(answers, 60s, 50ms);

  state::MonitorState monitor;
  sample_processes(monitor);
  const auto snapshot = state::resource_snapshot(monitor);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ASSERT_TRUE(listening);
  EXPECT_TRUE(snapshot.model_running);
  EXPECT_EQ(snapshot.model_mem_mb, 1536u);
  EXPECT_GT(snapshot.shell_mem_mb, 0u);
}

}  // namespace
}  // namespace shell::resources
