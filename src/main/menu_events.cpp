/*
 * Dispatches menu ids to their actions and runs the pause switch off the main thread.
 * on_menu_event looks up the shared application state, then either opens a route, runs a script in
 * the page, or hands off to the quit, pause or update-check code. A pause request is guarded by
 * the tray's pause_busy flag and runs the core's pause command on a detached thread. When the
 * command returns, that thread records the resulting state, clears the flag and wakes the status
 * poller.
 */
#include "main/menu_events.h"

#include <thread>

#include "core/core_cli.h"
#include "log/log.h"
#include "main/quit.h"
#include "resources/resource_refresh.h"
#include "ui/app_menu.h"
#include "ui/open_route.h"
#include "ui/page_server_watch.h"
#include "ui/tray.h"
#include "ui/window_control.h"
#include "updates/update_check.h"
#include "util/timing.h"

namespace shell::main {
namespace {

// An error text as the log writes it: between double quotation marks, quotes and backslashes escaped, line
// breaks as "\n".
std::string log_quoted(const std::string& text) {
  // Example: the text a"b followed by a line break becomes "a\"b\n", with the break written as a
  // backslash and the letter n.
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    // The raw line break is dropped after its escape is written; other control characters, such as
    // a carriage return, pass through unchanged.
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

void run_in_page(state::AppState& state, std::string_view script) {
  // Before the page is ready nothing happens, not even showing the window; afterwards the script's
  // result is ignored and the window is shown even when the eval fails.
  if (!state.page_ready) return;
  if (auto window = state.app.window(ui::MAIN_WINDOW_LABEL)) (void)window->eval(std::string(script));
  ui::show_main_window(state.app);
}

}  // namespace

void on_menu_event(platform::App& app, const std::string& id) {
  const auto state = state::app_state(app);
  if (!state) return;
  // Route ids are checked first, so an id that maps to a route never reaches the named actions
  // below.
  if (auto route = ui::route_for_menu_id(id)) {
    ui::open_route(*state, *route);
  } else if (id == "search") {
    run_in_page(*state, ui::SEARCH_SCRIPT);
  } else if (id == "reload") {
    // A page that could not be loaded left its address kept: that is the page to load again.
    if (const auto kept = ui::take_kept_route(*state))
      ui::navigate_main(*state, *kept);
    else
      run_in_page(*state, ui::RELOAD_SCRIPT);
  } else if (id == "open") {
    ui::show_main_window(app);
  } else if (id == "pause") {
    request_pause_toggle(state);
  } else if (id == "quit") {
    main::begin_quit(state);
  } else if (id == "check_updates") {
    start_check_updates_from_menu(state);
  }
}

void request_pause_toggle(const std::shared_ptr<state::AppState>& state) {
  auto tray = ui::get_tray_state(*state);
  if (!tray) return;
  // exchange returns the earlier value, so a second click while a request runs sees true and
  // returns; only run_pause_request clears the flag.
  if (tray->pause_busy.exchange(true)) return;
  bool requested = true;
  {
    std::lock_guard lock(tray->fetch_paused_mutex);
    // With no status yet, fetch_paused is empty and counts as not paused, so the request is to
    // pause.
    requested = !tray->fetch_paused.value_or(false);
  }
  tray->tray->set_item_enabled("pause", false);
  // The item stays disabled until the thread ends; the thread holds its own shared pointers to the
  // core and the tray, so both outlive this call.
  std::thread(run_pause_request, state->core, std::move(tray), requested).detach();
}

void run_pause_request(std::shared_ptr<state::CoreContext> core, std::shared_ptr<state::TrayState> tray,
                       bool requested) {
  const std::string word = requested ? "on" : "off";
  auto run = core::run_core_cli(*core, {"pause", word}, "tray", util::PAUSE_COMMAND_TIMEOUT, true);
  std::string outcome;
  // Example: a start failure with error text a"b logs pause on: Err("a\"b"); a finished run logs
  // Ok(...) with the code as format_exit_code writes it.
  if (!run)
    outcome = "Err(" + log_quoted(run.error()) + ")";
  else
    outcome = "Ok(" + core::format_exit_code(run->code) + ")";
  log::write_log_line(core->data_dir, "pause " + word + ": " + outcome);
  // Only a zero exit code counts as success; any other outcome shows the opposite of the request,
  // which is the state the tray showed before.
  const bool succeeded = run && run->code == 0;
  ui::set_fetch_paused(*tray, succeeded ? requested : !requested);
  // The flag is cleared only after the new state is set, so the next click reads the updated
  // state.
  tray->pause_busy = false;
  tray->wake_poller();
}

// The update subsystem connects its check here.
void start_check_updates_from_menu(const std::shared_ptr<state::AppState>& state) {
  // The shared state is captured by value, so it lives until the check ends while the menu handler
  // returns at once.
  std::thread([state] { updates::check_updates_from_menu(state); }).detach();
}

void on_tray_icon_event(platform::App& app, platform::TrayEventKind) {
  // Every kind of icon event starts the same refresh; the kind is ignored.
  if (auto state = state::app_state(app)) resources::start_resource_refresh(std::move(state));
}

}  // namespace shell::main
