#include "platform/linux/restart.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/linux/terminate_signals.h"
#include "util/os_error.h"

namespace shell::platform::linux {
namespace {

// Marks every descriptor above the standard streams close-on-exec: libraries (GLib, WebKit) open some
// without the flag, and the new image must not inherit them.
void close_on_exec_above_stdio() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // A kernel (or a sandbox's filter) without close_range: each open descriptor by its name.
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    if (fd > 2 && fd != ::dirfd(dir)) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ::closedir(dir);
}

}  // namespace

std::string exec_restart(const std::filesystem::path& executable, const std::vector<std::string>& args,
                         util::UniqueFd claim) {
  close_on_exec_above_stdio();
  if (claim) {
    // Kept open through the exec: the lock belongs to the open file, which the new image goes on holding.
    const int flags = ::fcntl(claim.get(), F_GETFD);
    if (flags >= 0 && ::fcntl(claim.get(), F_SETFD, flags & ~FD_CLOEXEC) == 0)
      ::setenv(INHERITED_CLAIM_ENV, std::to_string(claim.get()).c_str(), 1);
  }
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  // The new image starts with the mask this one was started with, not with the terminate signals held here:
  // its own hold then saves that mask for the programs it opens (terminate_signals.h).
  const StartedSignalMask started_mask;  // this thread's own mask back if the exec fails
  ::execv(executable.c_str(), argv.data());
  const int error = errno;
  ::unsetenv(INHERITED_CLAIM_ENV);
  return executable.string() + ": " + util::os_error_text(error);
}

std::optional<util::UniqueFd> take_inherited_claim() {
  const char* value = std::getenv(INHERITED_CLAIM_ENV);
  if (value == nullptr) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long number = std::strtol(value, &end, 10);
  const bool parsed = errno == 0 && end != value && *end == '\0' && number > 2 && number < 1 << 20;
  ::unsetenv(INHERITED_CLAIM_ENV);
  if (!parsed) return std::nullopt;
  const int fd = static_cast<int>(number);
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags < 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0) return std::nullopt;
  return util::UniqueFd(fd);
}

}  // namespace shell::platform::linux
