#include "open_files.h"

#include <linux/kcmp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

namespace shell::e2e {
namespace {

namespace fs = std::filesystem;

// The descriptors of `pid` above the standard streams and what each names ("socket:[12]", a path, ...).
std::map<int, std::string> descriptors(pid_t pid) {
  std::map<int, std::string> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const int fd = std::stoi(entry.path().filename().string());
    auto target = fs::read_symlink(entry.path(), error);
    if (fd > 2 && !error) found.emplace(fd, target.string());
  }
  return found;
}

// Sockets and pipes are told apart by their inodes; the other kinds share names (a path opened again, one
// anonymous inode for every eventfd) and need the kernel's comparison.
bool named_by_inode(const std::string& target) {
  return target.starts_with("socket:[") || target.starts_with("pipe:[");
}

}  // namespace

std::expected<OpenFiles, std::string> OpenFiles::of(pid_t pid) {
  OpenFiles files;
  const util::UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!process) return std::unexpected("pidfd_open: " + std::string(std::strerror(errno)));
  for (const auto& [fd, target] : descriptors(pid)) {
    if (named_by_inode(target)) {
      files.named_.insert(target);
      continue;
    }
    util::UniqueFd copy(static_cast<int>(::syscall(SYS_pidfd_getfd, process.get(), fd, 0)));
    if (copy)
      files.held_.push_back(std::move(copy));
    else if (errno != EBADF)  // EBADF: closed meanwhile
      return std::unexpected("pidfd_getfd: " + std::string(std::strerror(errno)));
  }
  return files;
}

std::vector<std::string> OpenFiles::still_open_in(pid_t pid) const {
  std::vector<std::string> found;
  for (const auto& [fd, target] : descriptors(pid)) {
    const bool same = named_by_inode(target)
                          ? named_.contains(target)
                          : std::ranges::any_of(held_, [&](const util::UniqueFd& held) {
                              return ::syscall(SYS_kcmp, ::getpid(), pid, KCMP_FILE, held.get(), fd) == 0;
                            });
    if (same) found.push_back(std::to_string(fd) + " -> " + target);
  }
  return found;
}

}  // namespace shell::e2e
