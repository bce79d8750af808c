#include "main/crash_marker.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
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

// One thread's alternate signal stack, released when the thread ends.
class SignalStack {
 public:
  SignalStack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
    // The handler itself needs little; the minimum the system asks for comes on top of a comfortable margin.
    const long minimum = ::sysconf(_SC_MINSIGSTKSZ);
    size_ = static_cast<std::size_t>(std::max(minimum, 0L)) + 64 * 1024;
    void* memory = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = size_;
    if (::sigaltstack(&stack, nullptr) != 0) {
      ::munmap(memory, size_);
      return;
    }
    memory_ = memory;
  }
  ~SignalStack() {
    if (memory_ == nullptr) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(memory_, size_);
  }
  SignalStack(const SignalStack&) = delete;
  SignalStack& operator=(const SignalStack&) = delete;

 private:
  void* memory_ = nullptr;
  std::size_t size_ = 0;
};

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

void ensure_signal_stack() { thread_local SignalStack stack; }

void install_panic_hook(const std::filesystem::path& crash_flag) {
  const std::string path = crash_flag.string();
  if (path.size() >= sizeof g_flag_path) return;
  std::memcpy(g_flag_path, path.c_str(), path.size() + 1);
  g_previous_terminate = std::set_terminate(on_terminate);
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  // On the alternate stack: an overflow leaves no room for the handler on the thread's own stack.
  action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
  ensure_signal_stack();
  for (int signo : FATAL_SIGNALS) ::sigaction(signo, &action, nullptr);
}

}  // namespace shell::main
