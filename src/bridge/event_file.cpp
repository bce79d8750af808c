#include "bridge/event_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "util/os_error.h"
#include "util/unique_fd.h"

namespace shell::bridge {
namespace {

namespace fs = std::filesystem;

std::unexpected<std::string> refuse(int errnum) { return std::unexpected(util::os_error_text(errnum)); }

// The folder, opened without following a symbolic link, a directory of the current user's and no one else's
// to write into (a file planted there by another could be handed to the opener).
std::expected<util::UniqueFd, std::string> open_own_folder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return refuse(errno);
  util::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return refuse(errno);  // ELOOP for a symbolic link, ENOTDIR for anything else
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return refuse(errno);
  if (!S_ISDIR(info.st_mode)) return refuse(ENOTDIR);
  if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return refuse(EPERM);
  // The user's own folder that others may only read: keep it to the user.
  if ((info.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) return refuse(errno);
  return fd;
}

}  // namespace

fs::path event_folder(const fs::path& data_dir) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const fs::path base = runtime != nullptr && runtime[0] == '/' ? fs::path(runtime) : data_dir;
  return base / "brevanto-ics";
}

std::expected<fs::path, std::string> write_event_file(const fs::path& folder, const std::string& file_name,
                                                      std::string_view content) {
  std::error_code error;
  fs::create_directories(folder.parent_path(), error);
  if (error) return std::unexpected(util::os_error_text(error));
  auto folder_fd = open_own_folder(folder);
  if (!folder_fd) return std::unexpected(folder_fd.error());
  util::UniqueFd file(::openat(folder_fd->get(), file_name.c_str(),
                               O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) return refuse(errno);
  for (std::size_t written = 0; written < content.size();) {
    const ssize_t n = ::write(file.get(), content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refuse(errno);
    written += static_cast<std::size_t>(n);
  }
  if (const int closed = file.close(); closed != 0) return refuse(closed);
  return folder / file_name;
}

}  // namespace shell::bridge
