#pragma once
// The system's terminate request on Linux: SIGTERM, SIGINT and SIGHUP (the terminal that runs the process was
// closed). The signal handler only notes the signal and writes a byte to a pipe; a watcher thread turns each
// signal into a call of `on_request` on that thread.

#include <functional>
#include <memory>
#include <thread>

#include "util/unique_fd.h"

namespace shell::platform::linux {

class TerminateSignals {
 public:
  // Installs the handlers; at most one instance per process.
  static std::unique_ptr<TerminateSignals> install(std::function<void()> on_request);
  ~TerminateSignals();  // restores the default actions and stops the watcher

  // True from the moment a handler ran, before `on_request` is called for it: a terminate signal has
  // arrived. Any thread.
  static bool arrived();

 private:
  TerminateSignals() = default;
  util::UniqueFd read_end_;
  util::UniqueFd write_end_;
  std::thread watcher_;
};

}  // namespace shell::platform::linux
