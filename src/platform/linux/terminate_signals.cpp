/*
 * Routes terminate signals through a pipe. on_signal sets g_arrived and writes the byte 1 to the
 * write end published in g_signal_pipe, and a watcher thread on the read end calls on_request once
 * per byte. A 0 byte from the destructor stops the watcher. Separately,
 * hold_ignored_terminate_signals saves the start-up mask in g_started_mask, which
 * StartedSignalMask restores for a while.
 */
#include "platform/linux/terminate_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

namespace shell::platform::linux {
namespace {

std::atomic<int> g_signal_pipe{-1};
std::atomic<bool> g_arrived{false};

// Runs in signal context, so it uses only atomics and write(2), and it restores errno for the
// interrupted code.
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

constexpr std::array WATCHED = {SIGTERM, SIGINT, SIGHUP};

// The mask the process was started with, saved by hold_ignored_terminate_signals before any other thread
// starts and only read afterwards.
sigset_t g_started_mask;
bool g_started_mask_saved = false;

// Handles each watched signal that is not ignored now; `inherited` receives the dispositions found.
void handle_unless_ignored(std::array<struct sigaction, WATCHED.size()>& inherited) {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < WATCHED.size(); ++i) {
    ::sigaction(WATCHED[i], nullptr, &inherited[i]);
    // Every disposition found is saved, ignored ones included, so the destructor restores exactly
    // what was there.
    if (inherited[i].sa_handler != SIG_IGN) ::sigaction(WATCHED[i], &action, nullptr);
  }
}

}  // namespace

void hold_ignored_terminate_signals() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal : WATCHED) {
    struct sigaction found {};
    if (::sigaction(signal, nullptr, &found) == 0 && found.sa_handler == SIG_IGN) sigaddset(&held, signal);
  }
  // If pthread_sigmask fails, the flag stays false and StartedSignalMask changes nothing later.
  g_started_mask_saved = ::pthread_sigmask(SIG_BLOCK, &held, &g_started_mask) == 0;
}

StartedSignalMask::StartedSignalMask() {
  set_ = g_started_mask_saved && ::pthread_sigmask(SIG_SETMASK, &g_started_mask, &own_) == 0;
}

StartedSignalMask::~StartedSignalMask() {
  if (set_) ::pthread_sigmask(SIG_SETMASK, &own_, nullptr);
}

std::unique_ptr<TerminateSignals> TerminateSignals::install(std::function<void()> on_request) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  std::unique_ptr<TerminateSignals> signals(new TerminateSignals());
  signals->read_end_.reset(fds[0]);
  signals->write_end_.reset(fds[1]);
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);  // a flood of signals never blocks the handler
  // The pipe is published before the handlers are installed, so a signal arriving right after
  // installation has somewhere to write.
  g_signal_pipe.store(fds[1]);
  handle_unless_ignored(signals->inherited_);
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
  for (std::size_t i = 0; i < WATCHED.size(); ++i) ::sigaction(WATCHED[i], &inherited_[i], nullptr);
  // With the old dispositions back and the pipe cleared, no handler writes any more; the stop byte
  // then ends the watcher, which is joined before the pipe ends close.
  g_signal_pipe.store(-1);
  const char stop = 0;
  [[maybe_unused]] const auto written = ::write(write_end_.get(), &stop, 1);
  if (watcher_.joinable()) watcher_.join();
}

}  // namespace shell::platform::linux
