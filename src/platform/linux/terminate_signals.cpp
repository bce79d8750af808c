#include "platform/linux/terminate_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace shell::platform::linux {
namespace {

std::atomic<int> g_signal_pipe{-1};
std::atomic<bool> g_arrived{false};

void on_signal(int) {
  const int saved = errno;
  g_arrived.store(true);
  const int fd = g_signal_pipe.load();
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
  }
  errno = saved;
}

void set_action(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGHUP, &action, nullptr);
}

}  // namespace

std::unique_ptr<TerminateSignals> TerminateSignals::install(std::function<void()> on_request) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  std::unique_ptr<TerminateSignals> signals(new TerminateSignals());
  signals->read_end_.reset(fds[0]);
  signals->write_end_.reset(fds[1]);
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);  // a flood of signals never blocks the handler
  g_signal_pipe.store(fds[1]);
  set_action(on_signal);
  signals->watcher_ = std::thread([fd = fds[0], on_request = std::move(on_request)] {
    for (;;) {
      char byte;
      const ssize_t n = ::read(fd, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || byte == 0) return;  // 0: asked to stop
      on_request();
    }
  });
  return signals;
}

bool TerminateSignals::arrived() { return g_arrived.load(); }

TerminateSignals::~TerminateSignals() {
  set_action(SIG_DFL);
  g_signal_pipe.store(-1);
  const char stop = 0;
  [[maybe_unused]] const auto written = ::write(write_end_.get(), &stop, 1);
  if (watcher_.joinable()) watcher_.join();
}

}  // namespace shell::platform::linux
