#pragma once
// The start-up sequence: brings the core up while the window shows the start-up page, then opens the first
// page.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/app.h"
#include "util/clock.h"

namespace shell::state {
struct AppState;
struct CoreContext;
}  // namespace shell::state

namespace shell::main {

// What setup hands the start-up thread.
struct StartupArgs {
  std::filesystem::path crash_flag;
  std::shared_ptr<state::AppState> app;
  std::shared_ptr<state::CoreContext> core;
  bool db_missing = false;
  bool started_hidden = false;
  // What the start-up and the threads it starts pause and poll on; it outlives them all.
  util::Clock& clock;
};

struct LaunchReport {
  std::filesystem::path crash_flag;
  std::optional<std::string> whats_new_route;
  std::shared_ptr<state::AppState> app;
  util::Clock& clock;
};

// Thread entry started by setup.
void boot_startup_thread(StartupArgs args);

// Orphans, takeover, model server, migration, core, port wait with retry, what's new, first page, reports.
void run_startup(StartupArgs args);

// True as soon as a TCP connection to 127.0.0.1:port succeeds and `app.loopback_listener` finds the socket
// listening there this process's user's; false once `within` has passed on `clock`. Fails at once, with the
// cause, when a connection succeeds but who listens there cannot be told.
std::expected<bool, std::string> wait_for_port(const platform::App& app, std::uint16_t port,
                                               std::chrono::milliseconds within,
                                               util::Clock& clock = util::real_clock());

// Thread body: after a pause (on the report's clock) reports the launch, a crash marker of the previous run
// and an installed update. The marker is deleted only once its report has started; while a quit or restart
// refuses reports it stays, and the next start reports it.
void report_launch(LaunchReport report);

// The what's-new route when that page is due (an upgrade from the stored version, or an existing installation
// that stored none); stores the running version whenever it differs from the stored one. Any thread.
std::optional<std::string> whats_new_route(state::AppState& state, bool db_missing);

}  // namespace shell::main
