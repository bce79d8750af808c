/*
 * Tests the parsing of process-list text. parse_ps_time turns a CPU time field into seconds,
 * parse_ps_rows turns lines of pid, parent pid, resident size, CPU time and command into rows, and
 * is_model_server picks out the model server by its command. The cases fix which lines and fields
 * are dropped rather than guessed.
 */
#include "resources/ps_rows.h"

#include <gtest/gtest.h>

namespace shell::resources {
namespace {

TEST(PsTime, ReadsDaysHoursMinutesAndSeconds) {
  // Forms are [days-]hours:minutes:seconds, minutes:seconds and plain seconds, with fractions
  // allowed; 2-01:00:00 gives 2 * 86400 + 3600 = 176400. An empty part, a sign, a trailing colon
  // or letters give none.
  const std::pair<std::string, std::optional<double>> cases[] = {
      {"0:00.50", 0.5},       {"1:02.50", 62.5},
      {"1:02:03", 3723.0},    {"2-01:00:00", 2 * 86400.0 + 3600},
      {"12.34", 12.34},       {"00:00:07", 7.0},
      {"1::2", std::nullopt}, {"", std::nullopt},
      {"abc", std::nullopt},  {"-1:00", std::nullopt},
      {"1:", std::nullopt},   {"x-1:00", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    const auto got = parse_ps_time(text);
    // ASSERT stops before got is dereferenced when only one side holds a value.
    ASSERT_EQ(got.has_value(), expected.has_value()) << text;
    if (expected) {
      EXPECT_DOUBLE_EQ(*got, *expected) << text;
    }
  }
}

TEST(PsRows, SkipsUnreadableLinesAndKeepsTheCommandWords) {
  // A non-numeric pid, an unreadable time, a negative size and a line cut before its time are
  // skipped. A missing command gives an empty one, and a plus sign on the size is accepted. A
  // trailing carriage return is dropped and runs of spaces inside the command shrink to one. The
  // pid 46 line is kept with parent 42, so the character between those two separates fields.
  std::string_view text =
      "    1     0  1234 00:00:03 systemd\n"
      "  abc     1    10 00:00:00 broken-pid\n"
      "   42     1   100 00:01:00\n"
      "   43    42  +200 1-00:00:00 ollama   runner  x\r\n"
      "   44    42   300 1::2 bad-time\n"
      "   45    42  -300 00:00:00 negative-rss\n"
      "\n"
      "   46\u00A042   50 00:00:01 nbsp\n"
      "   47    42\n";
  const auto rows = parse_ps_rows(text);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].pid, 1);
  EXPECT_EQ(rows[0].rss_kib, 1234u);
  EXPECT_EQ(rows[0].command, "systemd");
  EXPECT_EQ(rows[1].pid, 42);
  EXPECT_EQ(rows[1].command, "");
  EXPECT_DOUBLE_EQ(rows[1].cpu_seconds, 60.0);
  EXPECT_EQ(rows[2].rss_kib, 200u);
  EXPECT_DOUBLE_EQ(rows[2].cpu_seconds, 86400.0);
  EXPECT_EQ(rows[2].command, "ollama runner x");
  EXPECT_EQ(rows[3].pid, 46);
  EXPECT_EQ(rows[3].ppid, 42);
}

TEST(PsRows, GarbageAndNothingGiveNoRows) {
  for (const std::string_view text :
       {"", "\n\n", "PID PPID RSS TIME COMMAND\n", "\xFF\xFE garbage\n\x01\x02"})
    EXPECT_TRUE(parse_ps_rows(text).empty()) << text;
}

TEST(ModelServerName, MatchesTheExecutableNameOnly) {
  // Case does not matter and either kind of slash separates the path. Text after the name, such as
  // a dash suffix or an argument, still matches, while llama, oll and the empty command do not.
  const std::pair<std::string, bool> cases[] = {
      {"/usr/local/bin/ollama", true},
      {"/Applications/Ollama.app/Contents/MacOS/Ollama", true},
      {"ollama-runner", true},
      {"ollama serve", true},
      {"C:\\Programs\\OLLAMA.exe", true},
      {"/usr/bin/llama", false},
      {"/Users/me/Library/Application Support/ollama/ollama", false},
      {"", false},
      {"oll", false},
  };
  for (const auto& [command, expected] : cases) EXPECT_EQ(is_model_server(command), expected) << command;
}

}  // namespace
}  // namespace shell::resources
