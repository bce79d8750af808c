/*
 * Checks the record of shown notices kept on disk. Writing keeps only the newest SHOWN_NOTICES_MAX
 * entries in an owner-only file and removes the file when the list is empty; reading an oversized
 * file takes its first SHOWN_NOTICES_MAX lines. Neither call follows a symbolic link at the record
 * path or at its ".tmp" path.
 */
#include "platform/linux/shown_notices.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app_harness.h"

namespace shell::platform::linux {
namespace {

namespace fs = std::filesystem;

// Ids run from 1 to count while the service cycles through i % 3: i = 4 gives {":1.1", 4}.
std::vector<ShownNotice> numbered(std::size_t count) {
  std::vector<ShownNotice> shown;
  for (std::size_t i = 1; i <= count; ++i)
    shown.push_back({.service = ":1." + std::to_string(i % 3), .id = static_cast<std::uint32_t>(i)});
  return shown;
}

std::string text_of(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ShownNotices : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove_all(dir_); }
  const fs::path dir_ = testing::make_temp_dir();
  const fs::path record_ = dir_ / "app-notifications";
};

TEST_F(ShownNotices, HoldAtMostTheBoundNewestWrittenAndOnlyTheFirstLinesRead) {
  // Ten past the bound: the read-back is the last SHOWN_NOTICES_MAX entries, so the first ten
  // written are the ones dropped.
  const auto many = numbered(SHOWN_NOTICES_MAX + 10);
  ASSERT_TRUE(write_shown_notices(record_, many));
  EXPECT_EQ(read_shown_notices(record_),
            std::vector<ShownNotice>(many.end() - SHOWN_NOTICES_MAX, many.end()));
  EXPECT_EQ(fs::status(record_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // A record written by someone else, far past the bound.
  std::ofstream(record_) << [&] {
    std::string lines;
    for (const auto& notice : numbered(20'000))
      lines += notice.service + " " + std::to_string(notice.id) + "\n";
    return lines;
  }();
  // numbered is deterministic, so numbered(SHOWN_NOTICES_MAX) equals the first lines of the 20,000
  // written.
  EXPECT_EQ(read_shown_notices(record_), numbered(SHOWN_NOTICES_MAX));
  // Nothing left on screen: no record.
  ASSERT_TRUE(write_shown_notices(record_, {}));
  // symlink_status also counts a dangling link left at the path.
  EXPECT_FALSE(fs::exists(fs::symlink_status(record_)));
  EXPECT_TRUE(read_shown_notices(record_).empty());
}

TEST_F(ShownNotices, AreNeitherReadNorWrittenThroughALinkAtTheirPaths) {
  const auto victim = dir_ / "victim";
  std::ofstream(victim) << ":1.1 7\n";
  fs::create_symlink(victim, record_);
  fs::create_symlink(victim, fs::path(record_.string() + ".tmp"));
  // The victim holds a valid line, so an empty read shows the link was not followed.
  EXPECT_TRUE(read_shown_notices(record_).empty());
  const std::vector<ShownNotice> shown{{.service = ":1.2", .id = 9}};
  ASSERT_TRUE(write_shown_notices(record_, shown));
  EXPECT_EQ(text_of(victim), ":1.1 7\n");
  // The write replaced the link with a regular file instead of writing through it.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(record_)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(record_.string() + ".tmp")));
  EXPECT_EQ(read_shown_notices(record_), shown);
}

}  // namespace
}  // namespace shell::platform::linux
