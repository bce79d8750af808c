/*
 * Ends the process either by _exit with the given code or by exec'ing the same executable again,
 * handing over the single-instance claim.
 */
#include "platform/linux/process_end.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "platform/linux/launch_args.h"
#include "platform/linux/restart.h"

namespace shell::platform::linux {

void end_process(ProcessEnd end, Trace& trace, const LaunchEnvironment& environment,
                 const std::vector<std::string>& url_schemes,
                 std::unique_ptr<SingleInstanceListener> single_instance,
                 const std::function<void()>& before_exec) {
  if (!end.restart) {
    trace.record("app.exit", {{"code", end.code}});
    // _exit skips the stdio flush that exit would do, so buffered output is written here first.
    std::fflush(nullptr);
    ::_exit(end.code);
  }
  const auto args = without_launch_urls(environment.launch_args, url_schemes);
  trace.record("app.restart", {{"args", args}});
  before_exec();
  // The claim is taken out before the listener is destroyed, so it goes on to exec_restart.
  util::UniqueFd claim = single_instance ? single_instance->release_claim() : util::UniqueFd();
  single_instance.reset();
  const auto failure = exec_restart(environment.executable, args, std::move(claim));
  // Reached only when the exec failed and returned.
  std::cerr << "restart: exec failed: " << failure << std::endl;
  ::_exit(1);
}

}  // namespace shell::platform::linux
