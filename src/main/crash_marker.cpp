#include "main/crash_marker.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <exception>

namespace shell::main {
namespace {

// Fixed storage: the signal handler may not allocate.
char g_flag_path[4096];
std::terminate_handler g_previous_terminate = nullptr;
constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

void on_terminate() {
  on_panic();
  if (g_previous_terminate) g_previous_terminate();
  ::abort();
}

void on_fatal_signal(int signo) {
  on_panic();
  // Default action again, then re-raise: the process dies the way it would have.
  ::signal(signo, SIG_DFL);
  ::raise(signo);
}

}  // namespace

void on_panic() {
  if (g_flag_path[0] == '\0') return;
  const int fd = ::open(g_flag_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  [[maybe_unused]] const auto written = ::write(fd, "panic", 5);
  ::close(fd);
}

void install_panic_hook(const std::filesystem::path& crash_flag) {
  const std::string path = crash_flag.string();
  if (path.size() >= sizeof g_flag_path) return;
  std::memcpy(g_flag_path, path.c_str(), path.size() + 1);
  g_previous_terminate = std::set_terminate(on_terminate);
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int signo : FATAL_SIGNALS) ::sigaction(signo, &action, nullptr);
}

}  // namespace shell::main
