#pragma once
// The system's terminate request on Linux: SIGTERM, SIGINT and SIGHUP (the terminal that runs the process was
// closed). The signal handler only notes the signal and writes a byte to a pipe; a watcher thread turns each
// signal into a call of `on_request` on that thread. A signal that this process inherited ignored stays
// ignored (SIGHUP under `nohup`, SIGINT for a background job of a non-interactive shell): whoever started the
// process asked that it not end by it.

#include <signal.h>

#include <array>
#include <functional>
#include <memory>
#include <thread>

#include "util/unique_fd.h"

namespace shell::platform::linux {

// Blocks, in the calling thread's signal mask, each terminate signal this process inherited ignored. A
// launcher that puts the dispositions back to their defaults in its children but keeps the mask (GLib's, by
// which WebKit starts its web and network processes in this process's group) then starts them with the
// signal held, so that the group's SIGHUP under `nohup` or SIGINT to a background job does not end them
// either. For this process nothing changes: the signal stays ignored, held pending at most (or discarded
// while a thread unblocks it for a moment, StartedSignalMask). This process's own children are started with
// an empty mask (process/), the programs it opens and its restarted image with the mask it was started with
// (StartedSignalMask). Call once, on the main thread before any other thread starts, so that every thread
// inherits the mask.
void hold_ignored_terminate_signals();

// While it lives, the calling thread's signal mask is the one this process was started with, as
// hold_ignored_terminate_signals found it before holding anything; the thread's own comes back at its end.
// Nothing changes when the hold was never taken. For a launch of a program that must not keep the hold for
// life (and pass it on to all it starts): a program the desktop's opener starts for the user, the restarted
// image. Unblocking the held signals for a moment is harmless: they are ignored in this process, so one that
// arrives (or is pending) meanwhile is discarded, where held it would have waited unhandled for ever.
class StartedSignalMask {
 public:
  StartedSignalMask();
  ~StartedSignalMask();
  StartedSignalMask(const StartedSignalMask&) = delete;
  StartedSignalMask& operator=(const StartedSignalMask&) = delete;

 private:
  sigset_t own_{};
  bool set_ = false;
};

class TerminateSignals {
 public:
  // Installs the handlers for the signals not ignored now; at most one instance per process.
  static std::unique_ptr<TerminateSignals> install(std::function<void()> on_request);
  ~TerminateSignals();  // puts back the dispositions found at install, then stops the watcher

  // True from the moment a handler ran, before `on_request` is called for it: a terminate signal has
  // arrived. Any thread.
  static bool arrived();

 private:
  TerminateSignals() = default;
  util::UniqueFd read_end_;
  util::UniqueFd write_end_;
  std::thread watcher_;
  std::array<struct sigaction, 3> inherited_{};  // in the order of the watched signals
};

}  // namespace shell::platform::linux
