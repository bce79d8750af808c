#pragma once
// The system's terminate request on Linux: SIGTERM and SIGINT. The signal handler only writes a byte to a
// pipe; a watcher thread turns each signal into a call of `on_request` on that thread.

#include <functional>
#include <memory>
#include <thread>

#include "util/unique_fd.h"

namespace shell::platform::headless {

class TerminateSignals {
 public:
  // Installs the handlers; at most one instance per process.
  static std::unique_ptr<TerminateSignals> install(std::function<void()> on_request);
  ~TerminateSignals();  // restores the default actions and stops the watcher

 private:
  TerminateSignals() = default;
  util::UniqueFd read_end_;
  util::UniqueFd write_end_;
  std::thread watcher_;
};

}  // namespace shell::platform::headless
