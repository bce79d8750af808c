#include "platform/linux/opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "util/os_error.h"

extern char** environ;

namespace shell::platform::linux {

std::expected<void, std::string> open_with_system(const std::string& target) {
  if (target.empty() || target.front() == '-') return std::unexpected("refusing to open \"" + target + "\"");
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawnp reports a failed exec as its result (glibc waits for the exec through a CLOEXEC pipe).
  const int error = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (error != 0) return std::unexpected(util::os_error_text(error));
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace shell::platform::linux
