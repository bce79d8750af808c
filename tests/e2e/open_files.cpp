#include "open_files.h"

#include <linux/kcmp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "util/os_error.h"

namespace shell::e2e {
namespace {

namespace fs = std::filesystem;

using Descriptors = std::map<int, std::string>;

// The descriptors of `pid` above the standard streams and what each names ("socket:[12]", a path, ...).
std::expected<Descriptors, std::string> descriptors(pid_t pid) {
  const fs::path folder = "/proc/" + std::to_string(pid) + "/fd";
  Descriptors found;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const int fd = std::stoi(entry->path().filename().string());
    std::error_code link_error;
    auto target = fs::read_symlink(entry->path(), link_error);
    if (link_error == std::errc::no_such_file_or_directory) continue;  // closed meanwhile
    if (link_error) return std::unexpected(entry->path().string() + ": " + util::os_error_text(link_error));
    if (fd > 2) found.emplace(fd, target.string());
  }
  if (error) return std::unexpected(folder.string() + ": " + util::os_error_text(error));
  return found;
}

// Sockets and pipes are told apart by their inodes; the other kinds share names (a path opened again, one
// anonymous inode for every eventfd) and need the kernel's comparison.
bool named_by_inode(const std::string& target) {
  return target.starts_with("socket:[") || target.starts_with("pipe:[");
}

// Whether `fd` of `pid` is the open file `held` of this process. kcmp answers 0 for the same file and 1 or 2
// (an order) for another; EBADF means `fd` was closed meanwhile.
std::expected<bool, std::string> same_file(const util::UniqueFd& held, pid_t pid, int fd) {
  const long order = ::syscall(SYS_kcmp, ::getpid(), pid, KCMP_FILE, held.get(), fd);
  if (order >= 0) return order == 0;
  if (errno == EBADF) return false;
  return std::unexpected("kcmp of descriptor " + std::to_string(fd) + ": " + util::last_os_error_text());
}

}  // namespace

std::expected<OpenFiles, std::string> OpenFiles::of(pid_t pid) {
  OpenFiles files;
  const util::UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!process) return std::unexpected("pidfd_open: " + util::last_os_error_text());
  const auto open = descriptors(pid);
  if (!open) return std::unexpected(open.error());
  for (const auto& [fd, target] : *open) {
    if (named_by_inode(target)) {
      files.named_.insert(target);
      continue;
    }
    util::UniqueFd copy(static_cast<int>(::syscall(SYS_pidfd_getfd, process.get(), fd, 0)));
    if (copy)
      files.held_.push_back(std::move(copy));
    else if (errno != EBADF)  // EBADF: closed meanwhile
      return std::unexpected("pidfd_getfd: " + util::last_os_error_text());
  }
  return files;
}

std::expected<std::vector<std::string>, std::string> OpenFiles::still_open_in(pid_t pid) const {
  const auto open = descriptors(pid);
  if (!open) return std::unexpected(open.error());
  std::vector<std::string> found;
  for (const auto& [fd, target] : *open) {
    const auto same = names_one(pid, fd, target);
    if (!same) return std::unexpected(same.error());
    if (*same) found.push_back(std::to_string(fd) + " -> " + target);
  }
  return found;
}

std::expected<bool, std::string> OpenFiles::names_one(pid_t pid, int fd, const std::string& target) const {
  if (named_by_inode(target)) return named_.contains(target);
  for (const auto& held : held_) {
    const auto same = same_file(held, pid, fd);
    if (!same || *same) return same;
  }
  return false;
}

}  // namespace shell::e2e
