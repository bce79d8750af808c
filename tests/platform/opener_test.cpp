/*
 * Checks that open_with_system does not pass inherited descriptors to the program it starts. A
 * stub xdg-open, placed first on PATH, writes the numbers of its own open descriptors into the
 * file it is given. The test then looks in that file for a descriptor duplicated from stdin
 * without close-on-exec.
 */
#include "platform/linux/opener.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "../support/eventually.h"
#include "../support/temp_dir.h"

namespace shell::platform::linux {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(Opener, HandsTheOpenerNoDescriptorThisProcessInherited) {
  testing::TempDir dir;
  // An xdg-open that lists its descriptors into the file it is asked to open.
  std::ofstream(dir / "xdg-open")
      << "#!/bin/sh\nfor f in /proc/$$/fd/*; do echo \"${f##*/}\"; done > \"$1.part\"\n"
         "mv \"$1.part\" \"$1\"\n";
  fs::permissions(dir / "xdg-open", fs::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  ::setenv("PATH", (dir.path().string() + ":" + path).c_str(), 1);
  // As a launcher hands it over: without close-on-exec.
  const int inherited = ::fcntl(STDIN_FILENO, F_DUPFD, 300);
  // F_DUPFD returns the lowest free number from 300 up, with close-on-exec cleared.
  ASSERT_GE(inherited, 300);
  const auto opened = open_with_system((dir / "fds.txt").string());
  ::setenv("PATH", path.c_str(), 1);
  ::close(inherited);
  ASSERT_TRUE(opened.has_value()) << opened.error();

  // The stub writes to a .part file and then renames it, so the file's appearance means the
  // listing is complete.
  shell::testing::eventually([&] { return fs::exists(dir / "fds.txt"); }, 30s);
  std::ifstream listing(dir / "fds.txt");
  std::vector<std::string> fds;
  for (std::string line; std::getline(listing, line);) fds.push_back(line);
  EXPECT_FALSE(fds.empty());
  EXPECT_EQ(std::count(fds.begin(), fds.end(), std::to_string(inherited)), 0)
      << ::testing::PrintToString(fds);
}

}  // namespace
}  // namespace shell::platform::linux
