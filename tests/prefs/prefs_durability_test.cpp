// A save must survive a power loss: the file's data and then the folder's entry reach the disk. The test
// stands in for the system's fsync to see what is flushed, and when.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "../support/temp_dir.h"
#include "prefs/prefs_store.h"

namespace {

struct Flush {
  std::string path;
  bool directory;
  std::string prefs_on_disk;  // app-prefs.json beside it at the moment of the flush
};

std::atomic<bool> g_watching{false};
std::mutex g_mutex;
std::vector<Flush> g_flushes;  // guarded by g_mutex

void note_flush(int fd) {
  char target[4096];
  const auto length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
  if (length <= 0) return;
  const std::filesystem::path path(std::string(target, static_cast<std::size_t>(length)));
  struct stat info {};
  const bool directory = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
  const auto prefs = (directory ? path : path.parent_path()) / "app-prefs.json";
  std::lock_guard lock(g_mutex);
  g_flushes.push_back({path.string(), directory, shell::testing::read_text(prefs)});
}

}  // namespace

extern "C" int fsync(int fd) {
  if (g_watching) note_flush(fd);
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace shell::prefs {
namespace {

TEST(PrefsStore, ASaveFlushesTheFileThenTheFolderThatHoldsIt) {
  testing::TempDir dir;
  const auto path = dir / "app-prefs.json";
  PrefsStore store(path, PrefsFile{});
  g_watching = true;
  const auto saved = update_prefs(store, [](PrefsFile& file) { file.settings.lang = "uk"; });
  g_watching = false;
  ASSERT_TRUE(saved.has_value()) << saved.error();
  const std::string text = testing::read_text(path);
  std::lock_guard lock(g_mutex);
  ASSERT_FALSE(g_flushes.empty());
  EXPECT_EQ(g_flushes.front().path, (dir / "app-prefs.json.tmp").string());
  EXPECT_FALSE(g_flushes.front().directory);
  const Flush& last = g_flushes.back();
  EXPECT_TRUE(last.directory) << last.path;
  EXPECT_EQ(std::filesystem::path(last.path), dir.path());
  EXPECT_EQ(last.prefs_on_disk, text) << "the folder is flushed after the rename";
}

}  // namespace
}  // namespace shell::prefs
