/*
 * Creates directories parents first with mode 0700 and fsyncs a directory's entries through POSIX
 * calls, turning errno into text with os_error_text.
 */
#include "util/dir_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/os_error.h"

namespace shell::util {
namespace {

bool is_a_directory(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

// Recurses on the parent before its own mkdir; the recursion ends at an empty path, at an existing
// directory, or at the root, whose parent_path is itself.
std::expected<void, std::string> create_private_directories(const std::filesystem::path& path) {
  if (path.empty() || is_a_directory(path)) return {};
  const auto parent = path.parent_path();
  if (parent != path && path.has_relative_path())
    if (auto made = create_private_directories(parent); !made) return made;
  if (::mkdir(path.c_str(), 0700) == 0) return {};
  // Another process may have made it meanwhile.
  if (errno == EEXIST && is_a_directory(path)) return {};
  return std::unexpected(os_error_text(errno));
}

std::expected<void, std::string> sync_directory(const std::filesystem::path& path) {
  // An empty path means the current directory.
  const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  const int result = ::fsync(fd);
  // errno is saved before close, which may overwrite it.
  const int error = errno;
  ::close(fd);
  if (result != 0) return std::unexpected(os_error_text(error));
  return {};
}

}  // namespace shell::util
