// The system figures the shell publishes for the core: system.json in the data directory.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>

#include "harness.h"

namespace shell::e2e {
namespace {
namespace fs = std::filesystem;

std::int64_t unix_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::uint64_t mem_total_kib() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t value = 0;
  while (meminfo >> key >> value) {
    if (key == "MemTotal:") return value;
    meminfo.ignore(1 << 10, '\n');
  }
  return 0;
}

TEST(SystemJson, AppearsAtOnceWithSortedKeysAndIsRewrittenEveryInterval) {
  Shell shell;
  const auto started = unix_seconds();
  shell.start({.env = {{"BREVANTO_DESKTOP_TIME_SCALE", "0.05"}}});
  const auto file = shell.data_dir() / "system.json";
  ASSERT_TRUE(eventually([&] { return fs::exists(file); }));
  const std::string text = read_file(file);
  static const std::regex FORM(
      R"re(\{"at":(\d+),"battery":\{"onAc":(true|false),"percent":(null|\d+)\},)re"
      R"re("memory":\{"pressure":"(normal|warn|critical)","swapMb":\d+,"totalMb":(\d+),"usedMb":\d+\}\})re");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(text, match, FORM)) << text;
  const auto at = std::stoll(match[1]);
  EXPECT_GE(at, started - 1);
  EXPECT_LE(at, unix_seconds() + 1);
  EXPECT_EQ(std::stoull(match[5]), mem_total_kib() / 1024);
  // This machine has no battery.
  if (!fs::exists("/sys/class/power_supply") || fs::is_empty("/sys/class/power_supply")) {
    EXPECT_EQ(match[2], "true");
    EXPECT_EQ(match[3], "null");
  }
  // The writer goes on: a later round carries a later time (the interval is 1.5 s at this scale).
  EXPECT_TRUE(eventually([&] {
    std::smatch later;
    const std::string again = read_file(file);
    return std::regex_match(again, later, FORM) && std::stoll(later[1]) > at;
  }));
}

}  // namespace
}  // namespace shell::e2e
