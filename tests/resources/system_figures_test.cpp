/*
 * Checks how battery, memory and memory-pressure figures are read. The pmset battery report,
 * vm_stat, meminfo and pressure parsers get literal text. The Linux readers and sample_system get
 * a temporary sys and proc tree built by FixtureTree. The sampling tests depend on call order: a
 * first sample fills a MonitorState, then files are changed or made unreadable, and a second
 * sample shows which figures move and which are kept.
 */
#include "resources/system_figures.h"

#include <gtest/gtest.h>

#include <functional>

#include "../support/temp_dir.h"
#include "resources/samplers.h"

namespace fs = std::filesystem;

namespace shell::resources {
namespace {

using testing::TempDir;
using testing::write_text;

// Text with no line naming the power source, empty text included, counts as on AC. A battery line
// whose percent is not a number is passed over for a later battery line, here 55. A percent too
// large for std::int64_t gives no charge.
TEST(Pmset, ReadsPowerSourceAndCharge) {
  struct Case {
    std::string text;
    bool on_ac;
    std::optional<std::int64_t> percent;
  };
  const Case cases[] = {
      {"Now drawing from 'Battery Power'\n -InternalBattery-0 (id=123)\t87%; discharging; 4:10 remaining\n",
       false, 87},
      {"Now drawing from 'AC Power'\n", true, std::nullopt},
      {"Now drawing from 'AC Power'\n -InternalBattery-0 (id=1)\tcharging%\n -InternalBattery-1 55%; x\n",
       true, 55},
      {" -InternalBattery-0 99999999999999999999%\n", true, std::nullopt},
      {"", true, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto figures = parse_pmset_batt(c.text);
    EXPECT_EQ(figures.on_ac, c.on_ac) << c.text;
    EXPECT_EQ(figures.percent, c.percent) << c.text;
  }
}

// The page size is read only from a first-line header; in the second call the phrase follows a
// statistic line and gives none. A key that appears twice gives its first value (123456, not 7). A
// value that is not a number and a key that is absent both give 0.
TEST(VmStat, ReadsPageSizeAndValues) {
  const std::string text =
      "Mach Virtual Memory Statistics: (page size of 16384 bytes)\n"
      "Pages free:                               12345.\n"
      "Pages active:                            123456.\n"
      "Pages wired down:                          x.\n"
      "Pages active:                                 7.\n";
  EXPECT_EQ(vm_stat_page_size(text), 16384u);
  EXPECT_EQ(vm_stat_page_size("Pages free: 1.\npage size of 4096 bytes"), std::nullopt);
  EXPECT_EQ(vm_stat_value(text, "Pages active"), 123456u);
  EXPECT_EQ(vm_stat_value(text, "Pages wired down"), 0u);
  EXPECT_EQ(vm_stat_value(text, "Pages occupied by compressor"), 0u);
}

// Only avg10 counts: in the second case avg60=50.00 is still normal. Some avg10 of 9.99 is normal
// and 10.00 is warn, while some 40.00 with full 10.00 is critical. A text with only a some line
// still yields a level; no some line, or an avg10 that is not a number, yields none.
TEST(MemoryPressure, LevelsFromTheTenSecondAverages) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n",
       "normal"},
      {"some avg10=9.99 avg60=50.00 avg300=0.00 total=1\nfull avg10=9.99 avg60=0.00 avg300=0.00 total=0\n",
       "normal"},
      {"some avg10=10.00 avg60=0.00 avg300=0.00 total=1\nfull avg10=2.00 avg60=0.00 avg300=0.00 total=0\n",
       "warn"},
      {"some avg10=40.00 avg60=0.00 avg300=0.00 total=1\nfull avg10=10.00 avg60=0.00 avg300=0.00 total=0\n",
       "critical"},
      {"some avg10=12.5 avg60=0 avg300=0 total=1\n", "warn"},
      {"garbage\n", std::nullopt},
      {"some avg10=abc\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, level] : cases) EXPECT_EQ(parse_memory_pressure(text), level) << text;
}

// Sizes are kB divided by 1024, so 16384000 kB gives 16000. Used is MemTotal minus MemAvailable,
// with MemFree ignored: 16384000 - 4096000 = 12288000 kB, which is 12000. Swap is SwapTotal minus
// SwapFree: 1048576 kB, which is 1024.
TEST(Meminfo, TotalUsedAndSwapInMebibytes) {
  const auto figures = parse_meminfo(
      "MemTotal:       16384000 kB\nMemFree:  100 kB\nMemAvailable:    4096000 kB\n"
      "SwapTotal:       2097152 kB\nSwapFree:        1048576 kB\n");
  ASSERT_TRUE(figures);
  EXPECT_EQ(figures->total_mb, 16000u);
  EXPECT_EQ(figures->used_mb, 12000u);
  EXPECT_EQ(figures->swap_mb, 1024u);
  // MemAvailable above MemTotal gives 0 used, not a wrapped value. The swap lines may be missing,
  // but a missing MemAvailable gives no figures at all.
  EXPECT_EQ(parse_meminfo("MemTotal: 1024 kB\nMemAvailable: 4096 kB\n")->used_mb, 0u);
  EXPECT_EQ(parse_meminfo("MemTotal: 1024 kB\n"), std::nullopt);
  EXPECT_EQ(parse_meminfo("garbage"), std::nullopt);
}

// A /sys and /proc of its own.
struct FixtureTree {
  TempDir dir;
  fs::path sys() const { return dir / "sys"; }
  fs::path proc() const { return dir / "proc"; }
  // Creates sys/class/power_supply/<name> and writes each file with a trailing newline, so the
  // reader must trim it. Calling it again for the same name overwrites those files.
  void supply(const std::string& name, const std::map<std::string, std::string>& files) const {
    const fs::path folder = sys() / "class" / "power_supply" / name;
    fs::create_directories(folder);
    for (const auto& [file, text] : files) write_text(folder / file, text + "\n");
  }
  // Sizes are in kB with zero swap, so 8 * 1024 * 1024 stands for 8192 MiB.
  void meminfo(std::uint64_t total_kb, std::uint64_t available_kb) const {
    fs::create_directories(proc());
    write_text(proc() / "meminfo", "MemTotal: " + std::to_string(total_kb) +
                                       " kB\nMemAvailable: " + std::to_string(available_kb) +
                                       " kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n");
  }
  void pressure(const std::string& text) const {
    fs::create_directories(proc() / "pressure");
    write_text(proc() / "pressure" / "memory", text);
  }
};

// Each case gets a fresh tree where sys exists but power_supply may not, and a missing folder
// still yields figures (on AC, no charge). An online Mains or USB supply counts as AC even while
// the battery says Discharging. A lone battery with status Unknown and no capacity file leaves on
// AC and gives no charge.
TEST(LinuxBattery, ReadsSuppliesOfTheFixtureTree) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> supplies;
    bool on_ac;
    std::optional<std::int64_t> percent;
  };
  const Case cases[] = {
      {"NoSupplyFolder", {}, true, std::nullopt},
      {"MainsOnly", {{"AC", {{"type", "Mains"}, {"online", "1"}}}}, true, std::nullopt},
      {"Charging",
       {{"AC", {{"type", "Mains"}, {"online", "1"}}},
        {"BAT0", {{"type", "Battery"}, {"capacity", "64"}, {"status", "Charging"}}}},
       true,
       64},
      {"Discharging",
       {{"AC", {{"type", "Mains"}, {"online", "0"}}},
        {"BAT0", {{"type", "Battery"}, {"capacity", "31"}, {"status", "Discharging"}}}},
       false,
       31},
      {"DischargingWhileUsbOnline",
       {{"ucsi", {{"type", "USB"}, {"online", "1"}}},
        {"BAT0", {{"type", "Battery"}, {"capacity", "31"}, {"status", "Discharging"}}}},
       true,
       31},
      {"BatteryWithoutCapacity",
       {{"BAT0", {{"type", "Battery"}, {"status", "Unknown"}}}},
       true,
       std::nullopt},
  };
  for (const Case& c : cases) {
    FixtureTree tree;
    fs::create_directories(tree.sys());
    for (const auto& [name, files] : c.supplies) tree.supply(name, files);
    const auto figures = read_linux_battery(tree.sys());
    ASSERT_TRUE(figures) << c.name;
    EXPECT_EQ(figures->on_ac, c.on_ac) << c.name;
    EXPECT_EQ(figures->percent, c.percent) << c.name;
  }
}

// A proc root without pressure/memory reads as normal; once the file exists, its some avg10 of
// 11.00 reads as warn.
TEST(LinuxPressure, MissingFileIsNormal) {
  FixtureTree tree;
  fs::create_directories(tree.proc());
  EXPECT_EQ(read_memory_pressure(tree.proc()), "normal");
  tree.pressure("some avg10=11.00 avg60=0 avg300=0 total=0\nfull avg10=0.00 avg60=0 avg300=0 total=0\n");
  EXPECT_EQ(read_memory_pressure(tree.proc()), "warn");
}

// pmset points at a path in the temporary directory that does not exist, and sys and proc point at
// the tree, so the expected figures are those the tree holds.
state::MonitorSources fixture_sources(const FixtureTree& tree) {
  state::MonitorSources sources;
  sources.pmset = tree.dir / "no-pmset";
  sources.sys_root = tree.sys();
  sources.proc_root = tree.proc();
  return sources;
}

// A lone BAT0 that is discharging means on battery at 80. 8388608 kB total minus 2097152 kB
// available gives 6144 of 8192 MiB used. Full avg10 20.00 gives critical although some avg10 is 0.
TEST(SampleSystem, FillsBatteryAndMemoryAndReadsTheBatteryOncePerMinute) {
  FixtureTree tree;
  tree.supply("BAT0", {{"type", "Battery"}, {"capacity", "80"}, {"status", "Discharging"}});
  tree.meminfo(8 * 1024 * 1024, 2 * 1024 * 1024);
  tree.pressure("some avg10=0.00 avg60=0 avg300=0 total=0\nfull avg10=20.00 avg60=0 avg300=0 total=0\n");
  state::MonitorState monitor;
  monitor.sources = fixture_sources(tree);
  sample_system(monitor);
  auto snapshot = state::resource_snapshot(monitor);
  EXPECT_FALSE(snapshot.on_ac);
  EXPECT_EQ(snapshot.battery_percent, 80);
  EXPECT_EQ(snapshot.total_mb, 8192u);
  EXPECT_EQ(snapshot.used_mb, 6144u);
  EXPECT_EQ(snapshot.pressure, "critical");

  // The second sample comes at once: the files now say 79 and Charging, but within a minute of the
  // last battery read the old battery figures stay, while memory is read again.
  tree.supply("BAT0", {{"type", "Battery"}, {"capacity", "79"}, {"status", "Charging"}});
  tree.meminfo(8 * 1024 * 1024, 4 * 1024 * 1024);
  sample_system(monitor);
  snapshot = state::resource_snapshot(monitor);
  EXPECT_FALSE(snapshot.on_ac);
  EXPECT_EQ(snapshot.battery_percent, 80);
  EXPECT_EQ(snapshot.used_mb, 4096u);
}

// Files that cannot be read (a folder where a file belongs, a file where a folder belongs: unreadable even
// for root) leave every figure as it was.
TEST(SampleSystem, UnreadableFilesKeepThePreviousFigures) {
  FixtureTree tree;
  tree.supply("BAT0", {{"type", "Battery"}, {"capacity", "50"}, {"status", "Discharging"}});
  tree.meminfo(4 * 1024 * 1024, 1024 * 1024);
  tree.pressure("some avg10=15.00 avg60=0 avg300=0 total=0\n");
  state::MonitorState monitor;
  monitor.sources = fixture_sources(tree);
  sample_system(monitor);

  // power_supply becomes a plain file and meminfo a folder. Clearing battery_checked_at makes this
  // sample try the battery, so the kept 50 comes from the failed read and not from the
  // once-a-minute rule.
  fs::remove_all(tree.sys() / "class" / "power_supply");
  write_text(tree.sys() / "class" / "power_supply", "");
  fs::remove(tree.proc() / "meminfo");
  fs::create_directories(tree.proc() / "meminfo");
  monitor.battery_checked_at.reset();
  sample_system(monitor);
  auto after = state::resource_snapshot(monitor);
  EXPECT_FALSE(after.on_ac);
  EXPECT_EQ(after.battery_percent, 50);
  // These are the first sample's figures: 4194304 kB is 4096 MiB, and less 1048576 kB available
  // leaves 3072 used.
  EXPECT_EQ(after.total_mb, 4096u);
  EXPECT_EQ(after.used_mb, 3072u);
  EXPECT_EQ(after.pressure, "warn");

  // Memory readable again, pressure not: the memory figures change, the pressure stays.
  fs::remove(tree.proc() / "meminfo");
  tree.meminfo(4 * 1024 * 1024, 2 * 1024 * 1024);
  fs::remove(tree.proc() / "pressure" / "memory");
  fs::create_directories(tree.proc() / "pressure" / "memory");
  sample_system(monitor);
  after = state::resource_snapshot(monitor);
  EXPECT_EQ(after.used_mb, 2048u);
  EXPECT_EQ(after.pressure, "warn");
}

// The first memory sample always yields a level: a pressure file that is missing or cannot be read counts as
// "normal" until one was read.
TEST(SampleSystem, FirstPressureIsNormalUnlessTheFileSaysOtherwise) {
  const struct {
    std::string what;
    std::function<void(const FixtureTree&)> plant;
    std::string level;
  } cases[] = {
      {"no file", [](const FixtureTree&) {}, "normal"},
      {"a folder",
       [](const FixtureTree& tree) { fs::create_directories(tree.proc() / "pressure" / "memory"); },
       "normal"},
      {"no some line", [](const FixtureTree& tree) { tree.pressure("garbage\n"); }, "normal"},
      {"a high average", [](const FixtureTree& tree) { tree.pressure("some avg10=15.00 avg60=0\n"); },
       "warn"},
  };
  for (const auto& c : cases) {
    FixtureTree tree;
    tree.meminfo(4 * 1024 * 1024, 1024 * 1024);
    c.plant(tree);
    state::MonitorState monitor;
    monitor.sources = fixture_sources(tree);
    sample_system(monitor);
    EXPECT_EQ(state::resource_snapshot(monitor).pressure, c.level) << c.what;
  }
}

}  // namespace
}  // namespace shell::resources
