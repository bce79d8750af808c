#include "resources/proc_cpu_times.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "../support/temp_dir.h"
#include "resources/samplers.h"
#include "util/timing.h"

namespace fs = std::filesystem;

namespace shell::resources {
namespace {

// A /proc/<pid>/stat line of a process named `name` with the given user and system ticks.
std::string stat_line(pid_t pid, const std::string& name, std::uint64_t utime, std::uint64_t stime) {
  return std::to_string(pid) + " (" + name + ") S 1 1 1 0 -1 4194560 120 0 0 0 " + std::to_string(utime) +
         " " + std::to_string(stime) + " 0 0 20 0 1 0 12345 1000000 250 18446744073709551615\n";
}

double ticks_per_second() { return static_cast<double>(::sysconf(_SC_CLK_TCK)); }

TEST(ProcStat, ReadsUserAndSystemTicksAfterTheLastParenthesis) {
  const struct {
    std::string text;
    std::optional<std::uint64_t> ticks;
  } cases[] = {
      {stat_line(42, "php", 150, 25), 175},
      {stat_line(42, "Web Content", 7, 0), 7},
      {stat_line(42, "a) S 1 1 1 0 -1 0 0 0 0 0 999 999 (b", 3, 4), 7},  // a name that looks like fields
      {stat_line(42, ")", 1, 1), 2},
      {stat_line(42, "", 0, 0), 0},
      {"42 (php) S 1 1 1 0 -1 4194560 120 0 0 0 150\n", std::nullopt},  // cut after utime
      {"42 (php) S 1 1 1 0 -1 4194560 120 0 0 0 x 25\n", std::nullopt},
      {"42 (php) S 1 1 1 0 -1 4194560 120 0 0 0 -1 25\n", std::nullopt},
      {"42 php S 1 1 1 0 -1 4194560 120 0 0 0 150 25\n", std::nullopt},  // no parenthesis at all
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_proc_stat_ticks(c.text), c.ticks) << c.text;
}

// Rows whose process /proc has take its ticks; a process gone between the list and the read, or a stat that
// does not parse, keeps the figure ps printed.
TEST(ProcStat, RefinesTheRowsOfProcessesProcHas) {
  testing::TempDir proc;
  const auto plant = [&](pid_t pid, const std::string& text) {
    fs::create_directories(proc / std::to_string(pid));
    testing::write_text(proc / std::to_string(pid) / "stat", text);
  };
  plant(101, stat_line(101, "php", 250, 50));
  plant(102, stat_line(102, "my (odd) name) ", 1, 2));
  plant(104, "104 (broken");
  std::vector<ProcRow> rows = {{101, 1, 0, 2.0, "php"},
                               {102, 1, 0, 0.0, "my (odd) name) "},
                               {103, 1, 0, 7.0, "gone"},
                               {104, 1, 0, 9.0, "broken"}};
  refine_cpu_seconds(rows, proc);
  EXPECT_DOUBLE_EQ(rows[0].cpu_seconds, 300 / ticks_per_second());
  EXPECT_DOUBLE_EQ(rows[1].cpu_seconds, 3 / ticks_per_second());
  EXPECT_DOUBLE_EQ(rows[2].cpu_seconds, 7.0);
  EXPECT_DOUBLE_EQ(rows[3].cpu_seconds, 9.0);
  EXPECT_EQ(read_proc_cpu_seconds(proc, 103), std::nullopt);
}

// ps prints whole seconds: between two samples its figures stay "0:00" while the kernel counts a child of
// the shell and the model server busy. The sample takes the ticks, so both shares show, in their ratio.
TEST(ProcStat, ProcessSampleTakesTheKernelsTicks) {
  testing::TempDir dir;
  const pid_t self = ::getpid();
  const std::string self_text = std::to_string(self);
  testing::write_text(dir / "ps", "#!/bin/sh\necho '" + self_text + " 1 1000 0:00 test'\necho '424242 " +
                                      self_text + " 2000 0:00 php'\necho '424243 1 3000 0:00 ollama'\n");
  fs::permissions(dir / "ps", fs::perms::owner_all);
  const fs::path proc = dir / "proc";
  const auto ticks = [&](std::uint64_t child, std::uint64_t model) {
    for (const auto& [pid, used] : {std::pair<pid_t, std::uint64_t>{424242, child}, {424243, model}}) {
      fs::create_directories(proc / std::to_string(pid));
      testing::write_text(proc / std::to_string(pid) / "stat", stat_line(pid, "x", used, 0));
    }
  };
  state::MonitorState monitor;
  monitor.sources.ps = dir / "ps";
  monitor.sources.proc_root = proc;
  monitor.sources.model_port = 1;  // nothing answers there
  monitor.cpu_count = 1;
  util::set_time_scale(0.05);
  ticks(100, 100);
  sample_processes(monitor);
  ticks(100 + 40, 100 + 80);
  std::this_thread::sleep_for(util::scaled(util::CPU_SAMPLE_MIN_GAP) * 2);  // the window being measured
  sample_processes(monitor);
  util::set_time_scale(1.0);
  const auto snapshot = state::resource_snapshot(monitor);
  ASSERT_GT(snapshot.shell_cpu, 0.0);
  EXPECT_NEAR(snapshot.model_cpu / snapshot.shell_cpu, 2.0, 0.05);
}

}  // namespace
}  // namespace shell::resources
