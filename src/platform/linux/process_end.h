#pragma once
// The end of a Linux backend's process, once its loop is over and its state is saved.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/launch_environment.h"
#include "platform/linux/single_instance.h"
#include "platform/trace.h"

namespace shell::platform::linux {

struct ProcessEnd {
  int code = 0;
  bool restart = false;
};

// Exits with `end.code`, or, for a restart, replaces the process with a new run of the same executable and
// arguments, less the links this launch was started with (they were opened once), the single-instance claim
// handed to the new image so that no launch in between can become the instance. `before_exec` releases what
// the new image must not inherit. Records "app.exit" or "app.restart" in `trace`.
[[noreturn]] void end_process(ProcessEnd end, Trace& trace, const LaunchEnvironment& environment,
                              const std::vector<std::string>& url_schemes,
                              std::unique_ptr<SingleInstanceListener> single_instance,
                              const std::function<void()>& before_exec);

}  // namespace shell::platform::linux
