#pragma once
// This process's own children as the system lists them, and their end: before a restart's exec, the helper
// processes a library started (the web view's) must end and be reaped, since the new image would neither
// know nor reap them.

#include <sys/types.h>

#include <string>
#include <vector>

#include "process/stop_plan.h"

namespace shell::platform::linux {

struct OwnChild {
  pid_t pid = 0;
  std::string command;  // the short command name (/proc/<pid>/comm), a zombie's too
};

// The children of every thread of this process now, read from /proc; none when it cannot be read. Any thread.
std::vector<OwnChild> own_children();

// Stops `children` (children of this process) by `plan` and returns once each has been reaped. A child counts
// as running until it is reaped, by whoever waits for it (GLib's child watch waits for the processes GLib
// started); what is left after the plan's last signal is reaped here. Each is held by a pidfd from the
// start, so a signal never reaches another process that took over the number of one already reaped; a
// number that names no child of this process any more is passed over. Blocks; any thread.
void stop_own_children(const std::vector<pid_t>& children, const process::StopPlan& plan);

}  // namespace shell::platform::linux
