/*
 * Tests the shell's log writer: each write_log_line call appends one line to log/desktop.log under
 * the given directory, made of a decimal Unix time, a blank and the message. LogTest makes that
 * folder in SetUp and reads the file back line by line. escape_log_text is checked on its own; it
 * turns control characters and line and paragraph separators into visible escapes, so one message
 * always stays one entry. Other cases cover the file's creation mode, writes while the folder is
 * missing, and concurrent writers.
 */
#include "log/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "../support/temp_dir.h"

namespace shell::main {
namespace {
namespace fs = std::filesystem;

class LogTest : public ::testing::Test {
 protected:
  // write_log_line does not create the folder, as DropsEntriesWhileTheLogFolderIsMissing shows, so
  // every test needs it made here first.
  void SetUp() override { fs::create_directories(dir / "log"); }
  std::vector<std::string> lines() const {
    std::ifstream in(dir / "log" / "desktop.log");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  shell::testing::TempDir dir;
};

TEST_F(LogTest, WritesTimeBlankMessageNewline) {
  const auto before = log::unix_now();
  log::write_log_line(dir, "quit: окно спрятано");
  const auto all = lines();
  ASSERT_EQ(all.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(all[0], m, std::regex(R"((\d+) quit: окно спрятано)")));
  // The time is bracketed by readings taken before and after the write, so a time in other units
  // or with an offset would fail.
  EXPECT_GE(std::stoull(m[1]), before);
  EXPECT_LE(std::stoull(m[1]), log::unix_now());
}

// The forged cases show the rule: unescaped, a line break followed by digits would read back as a
// second entry with its own time.
TEST(LogEscape, WritesControlCharactersAsEscapesAndLeavesOtherTextAsItIs) {
  const struct {
    std::string message;
    std::string written;
  } cases[] = {
      {"update: пропустить 1.0", "update: пропустить 1.0"},
      {"1.0\n1700000000 forged", "1.0\\n1700000000 forged"},
      {"a\r\nb", "a\\r\\nb"},
      {"tab\there", "tab\\there"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\x01\x1b[31m\x1f", "\\x01\\x1b[31m\\x1f"},
      {"del\x7f", "del\\x7f"},
      {"back\\slash \\n stays", "back\\slash \\n stays"},
      // C1 controls and the line and paragraph separators, which some readers take as line breaks
      {"1.0\xc2\x85"
       "1700000000 forged",
       "1.0\\u00851700000000 forged"},
      {"\xc2\x80\xc2\x9b[31m\xc2\x9f", "\\u0080\\u009b[31m\\u009f"},
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9"
       "c",
       "a\\u2028b\\u2029c"},
      // other text passes as it is: its neighbours U+00A0 and U+2027, and bytes that are not UTF-8
      {"\xc2\xa0 é ✓ \xe2\x80\xa7", "\xc2\xa0 é ✓ \xe2\x80\xa7"},
      {"\x85 \xc2 \xe2\x80", "\x85 \xc2 \xe2\x80"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(log::escape_log_text(c.message), c.written) << c.written;
}

TEST_F(LogTest, AMessageWithLineBreaksStaysOneEntry) {
  log::write_log_line(dir, "update: пропустить 1.0\n1700000000 ready\r\n");
  const auto all = lines();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_TRUE(std::regex_match(all[0], std::regex(R"(\d+ update: пропустить 1\.0\\n1700000000 ready\\r\\n)")))
      << all[0];
}

TEST_F(LogTest, CreatesTheFileWithMode0666BeforeTheUmask) {
  // With the umask cleared, the file's permission bits show exactly the mode the writer asks for
  // when it creates the file.
  const auto old_mask = ::umask(0);
  log::write_log_line(dir, "x");
  ::umask(old_mask);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "log" / "desktop.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666u);
}

TEST_F(LogTest, DropsEntriesWhileTheLogFolderIsMissing) {
  fs::remove_all(dir / "log");
  log::write_log_line(dir, "lost");
  // The writer must not recreate the missing folder; the entry is simply lost.
  EXPECT_FALSE(fs::exists(dir / "log"));
  fs::create_directories(dir / "log");
  log::write_log_line(dir, "kept");
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_NE(lines()[0].find("kept"), std::string::npos);
}

TEST_F(LogTest, ConcurrentWritersLeaveWholeLines) {
  constexpr int THREADS = 8, PER_THREAD = 200;
  const std::string payload(300, 'x');
  std::vector<std::jthread> writers;
  for (int t = 0; t < THREADS; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < PER_THREAD; ++i) log::write_log_line(dir, "t" + std::to_string(t) + " " + payload);
    });
  // Clearing the vector joins every jthread, so all writes are finished before the file is read.
  writers.clear();
  const auto all = lines();
  // 8 writers times 200 entries gives 1600 lines; a torn or interleaved write would change the
  // count or fail the pattern below.
  ASSERT_EQ(all.size(), static_cast<std::size_t>(THREADS * PER_THREAD));
  const std::regex whole(R"(\d+ t\d )" + payload);
  for (const auto& line : all) ASSERT_TRUE(std::regex_match(line, whole)) << line;
}

}  // namespace
}  // namespace shell::main
