#include "util/file_io.h"

#include <gtest/gtest.h>

#include "../support/temp_dir.h"

namespace shell::util {
namespace {
namespace fs = std::filesystem;

TEST(FileIo, ReplacesAFileWholeAndLeavesNoTemporaryFile) {
  testing::TempDir dir;
  const fs::path file = dir / "list";
  testing::write_text(file, "earlier\nlines\n");
  ASSERT_TRUE(replace_whole_file(file, "new\n").has_value());
  EXPECT_EQ(testing::read_text(file), "new\n");
  ASSERT_TRUE(replace_whole_file(dir / "fresh", "").has_value());
  EXPECT_TRUE(fs::exists(dir / "fresh"));
  EXPECT_FALSE(fs::exists(dir / "list.tmp"));
  EXPECT_FALSE(fs::exists(dir / "fresh.tmp"));
}

// /dev/null takes every write but cannot be synced: the write fails only where it waits for the disk.
TEST(FileIo, WaitsForTheDiskUnlessToldToSkipIt) {
  const auto waited = write_whole_file("/dev/null", "text", DiskSync::wait);
  ASSERT_FALSE(waited.has_value());
  EXPECT_EQ(waited.error(), "Invalid argument (os error 22)");
  EXPECT_TRUE(write_whole_file("/dev/null", "text", DiskSync::skip).has_value());
}

// A temporary file that cannot be written, each way a write fails: the earlier file stays whole and the
// failure carries the system's text.
struct FailedReplace {
  const char* name;
  void (*block)(const fs::path& temporary);
  const char* error;
};

class ReplaceWholeFileFailure : public ::testing::TestWithParam<FailedReplace> {};

TEST_P(ReplaceWholeFileFailure, KeepsTheEarlierFileAndRemovesItsTemporaryFile) {
  testing::TempDir dir;
  const fs::path file = dir / "list";
  testing::write_text(file, "earlier\nlines\n");
  GetParam().block(dir / "list.tmp");
  const auto replaced = replace_whole_file(file, "new content that does not fit\n");
  ASSERT_FALSE(replaced.has_value());
  EXPECT_EQ(replaced.error(), GetParam().error);
  EXPECT_EQ(testing::read_text(file), "earlier\nlines\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "list.tmp")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceWholeFileFailure,
    ::testing::Values(
        // Every write to /dev/full fails as on a full disk.
        FailedReplace{"FullDisk", [](const fs::path& t) { fs::create_symlink("/dev/full", t); },
                      "No space left on device (os error 28)"},
        FailedReplace{"UnopenableTemporary", [](const fs::path& t) { fs::create_directory(t); },
                      "Is a directory (os error 21)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace shell::util
