/*
 * Checks that Trace writes one JSON object per line: records from concurrent threads never mix
 * inside a line, and invalid UTF-8 in a field is replaced rather than the record dropped.
 */
#include "platform/trace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "app_harness.h"

namespace shell::platform::headless {
namespace {

TEST(Trace, ConcurrentWritersLeaveOnlyWholeJsonLines) {
  const auto dir = testing::make_temp_dir();
  const auto file = dir / "trace.jsonl";
  // Each thread's payload is 500 copies of its own letter, so any interleaving would show as a
  // mixed string.
  constexpr int THREADS = 8, EACH = 300;
  {
    Trace trace(file.string());
    std::vector<std::thread> writers;
    for (int t = 0; t < THREADS; ++t)
      writers.emplace_back([&, t] {
        for (int i = 0; i < EACH; ++i)
          trace.record("window.eval", {{"js", std::string(500, static_cast<char>('a' + t))}, {"i", i}});
      });
    for (auto& writer : writers) writer.join();
  }
  // The file is read only after Trace is destroyed at the end of the block above.
  std::ifstream in(file);
  int lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    // Every line must begin with the event name as its first key.
    ASSERT_EQ(line.rfind(R"({"ev":"window.eval",)", 0), 0u) << line;
    const auto record = nlohmann::json::parse(line);
    EXPECT_EQ(record["js"].get<std::string>(), std::string(500, record["js"].get<std::string>()[0]));
  }
  EXPECT_EQ(lines, THREADS * EACH);
  std::filesystem::remove_all(dir);
}

TEST(Trace, ReplacesInvalidUtf8InsteadOfDroppingTheRecord) {
  const auto dir = testing::make_temp_dir();
  const auto file = dir / "trace.jsonl";
  Trace(file.string()).record("open", {{"target", std::string("/tmp/\xff")}});
  const auto records = testing::read_trace(file);
  ASSERT_EQ(records.size(), 1u);
  // The 0xFF byte is expected as the UTF-8 replacement character.
  EXPECT_EQ(records[0]["target"], "/tmp/\xEF\xBF\xBD");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace shell::platform::headless
