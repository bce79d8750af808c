#include "platform/linux/opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "platform/open_target.h"
#include "util/os_error.h"

extern char** environ;

namespace shell::platform::linux {

std::expected<void, std::string> open_with_system(const std::string& target) {
  if (auto checked = check_open_target(target); !checked) return checked;
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = 0;
  // Descriptors this process inherited without close-on-exec stay behind.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // posix_spawnp reports a failed exec as its result (glibc waits for the exec through a CLOEXEC pipe).
  const int error = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return std::unexpected(util::os_error_text(error));
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace shell::platform::linux
