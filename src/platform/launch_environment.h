#pragma once
// What a launch of the shell brings to a backend: its arguments and executable, the environment variables
// the backends read and the links to open first. Plain data; read by platform/linux/launch.h.

#include <filesystem>
#include <string>
#include <vector>

namespace shell::platform {

struct LaunchEnvironment {
  std::vector<std::string> launch_args;
  std::filesystem::path executable;
  std::string trace_file;             // BREVANTO_DESKTOP_TRACE
  std::string control_socket;         // BREVANTO_DESKTOP_CONTROL
  bool notifications_denied = false;  // BREVANTO_DESKTOP_NOTIFY_PERMISSION=denied (headless only)
  bool reduce_transparency = false;   // BREVANTO_DESKTOP_REDUCE_TRANSPARENCY=1
  // Links before setup: BREVANTO_DESKTOP_EARLY_URLS (test runs), then the links among the launch arguments.
  std::vector<std::string> early_urls;
  // XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID: handed to the running instance by a second launch.
  std::string activation_token;
};

}  // namespace shell::platform
