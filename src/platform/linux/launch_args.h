#pragma once
// The program's arguments as main received them, kept for the application handle.

#include <string>
#include <vector>

namespace shell::platform::linux {

// What `set_launch_args` stored; empty when it was never called. Any thread.
std::vector<std::string> stored_launch_args();

}  // namespace shell::platform::linux
