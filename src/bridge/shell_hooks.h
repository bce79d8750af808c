#pragma once
// What the page commands need from the shell core above them: reporting an event to the core and stopping
// the children. App assembly installs both once, before the event loop runs; until then they do nothing.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace shell::main {
struct AppState;
}

namespace shell::bridge {

struct ShellHooks {
  // Reports a core event on a thread of its own and returns at once.
  std::function<void(main::AppState&, std::string name, nlohmann::json props)> report_event;
  // Stops every child of the shell, once per run; blocks.
  std::function<void(main::AppState&)> stop_children;
};

// Stores the hooks; call once at app assembly, before any page call.
void install_shell_hooks(ShellHooks hooks);
// The installed hooks (empty functions before `install_shell_hooks`). Any thread.
const ShellHooks& shell_hooks();

}  // namespace shell::bridge
