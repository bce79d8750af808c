#include "core/page_server.h"

#include <signal.h>

#include <mutex>

namespace shell::core {

std::uint64_t confirm_page_server(const platform::App& app, state::CoreContext& core) {
  const auto slot = core.slot("serve");
  std::uint64_t run = 0;
  {
    std::lock_guard lock(slot->mutex);
    if (!slot->pid) return core.page_server_run.load();
    run = core.serve_run.load();
  }
  if (core.page_server_run.load() == run) return run;
  if (app.loopback_listener(core.port) != platform::ListenerOwner::this_user)
    return core.page_server_run.load();
  {
    // The run must still be the one started: its end, seen under this lock, clears the number again.
    std::lock_guard lock(slot->mutex);
    if (!slot->pid || core.serve_run.load() != run) return core.page_server_run.load();
    core.page_server_run = run;
  }
  core.wake.notify();
  return run;
}

void restart_serve_now(state::CoreContext& core) {
  core.restart_serve = true;
  const auto slot = core.slot("serve");
  std::lock_guard lock(slot->mutex);
  if (slot->pid && *slot->pid >= 2) ::kill(-*slot->pid, SIGTERM);
}

}  // namespace shell::core
