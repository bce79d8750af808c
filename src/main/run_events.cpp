#include "main/run_events.h"

#include "bridge/app_links.h"
#include "core/children_stop.h"
#include "core/running_commands.h"
#include "log/log.h"
#include "main/quit.h"
#include "state/app_state.h"
#include "ui/window_control.h"
#include "ui/window_events.h"
#include "util/timing.h"

namespace shell::main {

void handle_run_event(platform::App& app, platform::RunEvent& event) {
  using Kind = platform::RunEventKind;
  switch (event.kind) {
    case Kind::exit:
      if (auto state = state::app_state(app)) core::stop_children(*state->core);
      // The quit stopped the children earlier; a report made since (the launch report, say) still gets as
      // long as the children had before the process ends, and is killed after that.
      (void)core::end_running_commands(util::scaled(util::STOP_CHILDREN_DEADLINE));
      break;
    case Kind::exit_requested:
      // An exit with a code is the application's own (exit or restart) and goes ahead.
      if (event.exit_code) break;
      if (auto state = state::app_state(app); state && !state->exit_allowed) {
        if (event.prevent_exit) event.prevent_exit();
        begin_quit(state);
      }
      break;
    case Kind::display_lost:
      // The exit that follows at once stops the children; the log says why.
      if (auto state = state::app_state(app))
        log::write_log_line(state->core->data_dir,
                            "quit: дисплей " + event.display + " пропал, останавливаю процессы");
      break;
    case Kind::opened:
      bridge::open_first_link(app, event.urls);
      break;
    case Kind::reopen:
      ui::show_main_window(app);
      break;
    case Kind::ready:
      break;
  }
}

void register_window_event_handler(platform::App& app) {
  app.set_window_event_handler(ui::on_main_window_event);
}

}  // namespace shell::main
