#pragma once
// Run events of the application's event loop.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace shell::platform {

enum class RunEventKind {
  ready,           // the loop is ready (setup runs before this reaches the handler)
  exit_requested,  // the application or the system asked to leave the loop
  exit,            // the loop has ended; the process ends after the handler returns
  opened,          // URLs handed to the running application
  reopen,          // the application was activated again while running
  display_lost,    // the connection to the display broke; the exit follows at once, with status 1
};

struct RunEvent {
  RunEventKind kind = RunEventKind::ready;
  std::optional<int> exit_code;        // exit_requested: the code when the application asked for it
  std::vector<std::string> urls;       // opened
  std::string display;                 // display_lost: the display's name
  std::function<void()> prevent_exit;  // exit_requested: keep the loop running
};

}  // namespace shell::platform
