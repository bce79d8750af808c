#pragma once
// The permission bits of a file or folder, for tests.

#include <sys/stat.h>

#include <filesystem>

namespace shell::testing {

// The mode's permission bits (with set-id and sticky bits); 0 when the path cannot be read.
inline mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

}  // namespace shell::testing
