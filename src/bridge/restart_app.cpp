// restart_app: the application restarts and comes back on the page's route.

#include <functional>
#include <thread>

#include "bridge/command_args.h"
#include "bridge/commands.h"
#include "bridge/reply.h"
#include "log/log.h"
#include "state/app_state.h"
#include "ui/route.h"
#include "util/clock.h"
#include "util/file_io.h"
#include "util/timing.h"

namespace shell::bridge {
namespace {

// The body of the restart thread: the page has its answer before anything stops.
void restart_after_delay(std::shared_ptr<state::AppState> state, util::Clock& clock) {
  clock.sleep_for(util::scaled(util::RESTART_DELAY));
  state->services()->stop_children();
  state->app.restart();
}

}  // namespace

void restart_app(platform::App& app, platform::PageCall call) {
  auto state = core_arg(app, call);
  if (!state) return reply_error(call, state.error());
  const auto path = optional_text_arg(call, "path");
  if (!path) return reply_error(call, path.error());
  const std::string route = *path ? ui::sanitize_route(**path) : std::string("/");
  const auto& data_dir = (*state)->core->data_dir;
  // A failure only means the next start opens its usual first page.
  (void)util::write_whole_file(data_dir / "open-after-restart.txt", route);
  log::write_log_line(data_dir, "restart: по просьбе страницы, затем " + route);
  std::thread(restart_after_delay, *state, std::ref(util::real_clock())).detach();
  reply_value(call);
}

}  // namespace shell::bridge
