/*
 * Checks create_private_directories: each folder it makes gets mode 0700, a folder that already
 * exists keeps its mode, and a path through a plain file fails with the system's text and error
 * number.
 */
#include "util/dir_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../support/file_mode.h"
#include "../support/temp_dir.h"

namespace shell::util {
namespace {
namespace fs = std::filesystem;

using shell::testing::mode_of;

TEST(DirIo, CreatesEveryMissingFolderPrivateAndLeavesExistingOnesAlone) {
  testing::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const fs::path deep = dir / "share" / "app" / "log";
  ASSERT_TRUE(create_private_directories(deep).has_value());
  for (const fs::path& made : {dir / "share", dir / "share" / "app", deep})
    EXPECT_EQ(mode_of(made), 0700u) << made;
  EXPECT_EQ(mode_of(dir), 0755u);
  ::chmod((dir / "share").c_str(), 0750);
  EXPECT_TRUE(create_private_directories(deep).has_value());
  EXPECT_EQ(mode_of(dir / "share"), 0750u);
  testing::write_text(dir / "file", "x");
  // A plain file stands where a folder is needed, which gives EEXIST.
  const auto blocked = create_private_directories(dir / "file" / "sub");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error(), "File exists (os error 17)");
}

}  // namespace
}  // namespace shell::util
