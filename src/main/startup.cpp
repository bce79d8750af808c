/*
 * Runs the start-up sequence on a thread of its own. It stops orphans, offers a takeover when the
 * database file is absent, keeps the model server and the core's processes running on detached
 * threads, and waits for the core's port before it opens the first page. When the port does not
 * answer in the first wait, or its owner cannot be asked, wait_for_late_port keeps an error stage
 * up and retries until the port answers or the core quits. Every detached thread shares the
 * AppState and CoreContext through shared pointers and pauses on the one clock the arguments
 * carry.
 */
#include "main/startup.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "config/semver.h"
#include "contacts/avatar_export.h"
#include "core/event_report.h"
#include "core/model_server.h"
#include "core/orphans.h"
#include "core/page_server.h"
#include "core/supervisor.h"
#include "i18n/translate.h"
#include "log/log.h"
#include "main/migration.h"
#include "main/takeover.h"
#include "state/app_state.h"
#include "status/tray_icon.h"
#include "ui/app_menu.h"
#include "ui/notify_poller.h"
#include "ui/open_route.h"
#include "ui/page_hooks.h"
#include "ui/page_server_watch.h"
#include "ui/route.h"
#include "ui/serve_retry.h"
#include "ui/status_poller.h"
#include "ui/tray.h"
#include "ui/tray_status.h"
#include "ui/window_control.h"
#include "util/file_io.h"
#include "util/text.h"
#include "util/timing.h"

namespace shell::main {
namespace fs = std::filesystem;

namespace {

// The stage text for a port whose owner cannot be told; unchecked fills {port} and {cause} through
// translate_with_args.
constexpr std::string_view PORT_UNCHECKED_STAGE =
    "Brevanto не может проверить, чей порт {port}: {cause}. Нажмите «Попробовать снова» или перезапустите "
    "приложение; если не поможет — «Справка → Сообщить о проблеме».";

// How the start-up page and the log tell why the core's page is not opened: the time-out, or, once the port
// answers but who listens there cannot be asked, that cause (logged once a run; shown again after a retry).
class PortFailure {
 public:
  explicit PortFailure(state::AppState& state) : state_(state) {}

  // Logs on every call; wait_for_late_port calls it at most once, for a first wait that ended in a
  // time-out.
  void timed_out() {
    log::write_log_line(state_.core->data_dir, "serve: порт не ответил за 30 с");
    ui::show_port_error_stage(state_.app);
  }
  // The log line is written once for this object's life, while the stage shows again after retried
  // clears shown_. Example: cause A, then a retry, then cause B logs only A but shows the stage
  // twice.
  void unchecked(const std::string& cause) {
    if (!logged_) log::write_log_line(state_.core->data_dir, "serve: не могу проверить, чей порт: " + cause);
    if (!shown_)
      ui::show_retry_error_stage(
          state_.app,
          i18n::translate_with_args(PORT_UNCHECKED_STAGE,
                                    {{"port", std::to_string(state_.core->port)}, {"cause", cause}}));
    logged_ = shown_ = true;
  }
  void retried() { shown_ = false; }

 private:
  state::AppState& state_;
  bool logged_ = false;
  bool shown_ = false;
};

// Waits for the core's port beyond the first wait, which ended with `first`, restarting serve on every retry.
// False when quitting.
bool wait_for_late_port(state::AppState& state, util::Clock& clock,
                        const std::expected<bool, std::string>& first) {
  auto& core = *state.core;
  PortFailure failure(state);
  // `first` is never true here: a value means the first wait timed out, and an error means the
  // owner could not be asked.
  if (first)
    failure.timed_out();
  else
    failure.unchecked(first.error());
  ui::set_tray_status_text(state, i18n::translate("Не отвечает — откройте Brevanto"));
  while (true) {
    if (core.quitting) return false;
    // A retry lets the next unchecked cause show its stage again.
    if (ui::take_retry(state)) failure.retried();
    const auto answered = wait_for_port(state.app, core.port, util::scaled(util::PORT_RETRY_SLICE), clock);
    if (answered && *answered) break;
    // A slice that ran out, including one where nobody or another user held the port, just waits
    // again; only an error falls through.
    if (answered) continue;
    // The port answered at once, but its owner could not be asked: the next try waits its slice.
    failure.unchecked(answered.error());
    clock.sleep_for(util::scaled(util::PORT_RETRY_SLICE));
  }
  log::write_log_line(core.data_dir, "serve: порт ответил позже");
  return true;
}

void run_selftest_script(state::AppState& state, util::Clock& clock) {
  // Test runs only: a script named by the environment is read whole and evaluated in the main
  // window after a delay. A bad path, an unreadable file, text that is not UTF-8 or a missing
  // window skips it without a log line.
  const char* path = std::getenv("BREVANTO_DESKTOP_SELFTEST_JS");
  if (path == nullptr || !util::is_valid_utf8(path)) return;
  const auto script = util::read_whole_file(path);
  if (!script || !util::is_valid_utf8(*script)) return;
  clock.sleep_for(util::scaled(util::SELFTEST_DELAY));
  auto window = state.app.window(ui::MAIN_WINDOW_LABEL);
  if (!window) return;
  log::write_log_line(state.core->data_dir, "selftest: выполняю скрипт");
  (void)window->eval(*script);
}

// The structure of both menus and the base icon's hash, for test runs.
void log_menus(state::AppState& state) {
  const auto& data_dir = state.core->data_dir;
  if (auto menu = ui::app_menu_items()) ui::log_menu_tree(data_dir, "app", *menu, 0);
  const auto tray = ui::get_tray_state(state);
  if (!tray) return;
  ui::log_menu_tree(data_dir, "tray", ui::tray_menu_items(state.app.config().version), 0);
  std::uint64_t hash = 0;
  {
    std::lock_guard lock(tray->base_icon_mutex);
    hash = status::fnv1a64(tray->base_icon.rgba);
  }
  // Sixteen hex digits plus the terminating NUL fill the 17 bytes exactly.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  log::write_log_line(data_dir, std::string("tray icon: ") + text);
}

}  // namespace

std::expected<bool, std::string> wait_for_port(const platform::App& app, std::uint16_t port,
                                               std::chrono::milliseconds within, util::Clock& clock) {
  // The deadline and the pauses go by `clock`, while each connection attempt is bounded by its own
  // scaled time-out.
  const auto deadline = clock.now() + within;
  while (clock.now() < deadline) {
    if (core::loopback_port_open(port, util::scaled(util::PORT_CONNECT_TIMEOUT))) {
      // A port held by another user's socket is not the core: the start-up page stays.
      const auto owner = app.loopback_listener(port);
      if (!owner) return std::unexpected(owner.error());
      // Nobody listening, or another user listening, keeps the loop polling until the deadline.
      if (*owner == platform::ListenerOwner::this_user) return true;
    }
    clock.sleep_for(util::scaled(util::PORT_POLL_STEP));
  }
  return false;
}

std::optional<std::string> whats_new_route(state::AppState& state, bool db_missing) {
  const std::string running = state.app.config().version;
  const auto stored = prefs::prefs_file_snapshot(state.prefs).last_seen_version;
  // An unchanged version returns early without writing the prefs.
  if (stored == running) return std::nullopt;
  const bool show = stored ? config::version_is_older(*stored, running) : !db_missing;
  (void)prefs::update_prefs(state.prefs, [&](prefs::PrefsFile& file) { file.last_seen_version = running; });
  if (!show) return std::nullopt;
  // Example: a stored "1.2.0" gives "/app/whats-new?from=1.2.0"; none stored gives
  // "/app/whats-new".
  return stored ? "/app/whats-new?from=" + *stored : std::string("/app/whats-new");
}

void report_launch(LaunchReport report) {
  report.clock.sleep_for(util::scaled(util::LAUNCH_REPORT_DELAY));
  const auto& core = report.app->core;
  core::report_event(core, "app_launch", {{"cold", true}});
  std::error_code ec;
  // The marker goes only with a report under way: one refused because a quit or restart has begun stays for
  // the next start.
  if (fs::exists(report.crash_flag, ec) &&
      core::report_event(core, "app_crash", {{"error_code", "E_SHELL_PANIC"}}))
    fs::remove(report.crash_flag, ec);
  // An update is reported whenever a what's-new route was chosen, including an existing
  // installation that had stored no version.
  if (report.whats_new_route)
    core::report_event(core, "update",
                       {{"action", "installed"}, {"to_version", report.app->app.config().version}});
  // The status poller starts only after these reports, on the same clock.
  std::thread(ui::status_poller_thread, report.app, std::ref(report.clock)).detach();
}

void run_startup(StartupArgs args) {
  auto& state = *args.app;
  auto& core = *args.core;
  // Orphans are stopped only outside test runs.
  if (!state.test_run) core::stop_orphans(core);
  std::error_code ec;
  // The takeover is offered only while the database file is missing, and it runs before the
  // migration stage.
  if (!fs::exists(core.data_dir / "brevanto.sqlite", ec)) run_takeover(args.app);
  // The model server's keeper starts before migration; each other child slot gets its keeper only
  // after migration succeeds.
  std::thread(core::keep_model_server, args.core, core.slot("ollama"), std::ref(args.clock)).detach();
  // A false migration stage ends the start-up here, with no core process started and no page
  // opened.
  if (!run_migration_stage(args.app, args.clock)) return;

  ui::show_stage(state.app, i18n::translate("Запускаю…"), "work");
  for (const auto& slot : core.children)
    if (slot->name != "ollama")
      std::thread(core::keep_core_process, slot, args.core, std::ref(args.clock)).detach();
  const auto answered =
      wait_for_port(state.app, core.port, util::scaled_timeout(util::PORT_WAIT), args.clock);
  // Goes on when the first wait found this user's listener, or when the late wait did; a quit
  // during the late wait ends the start-up.
  if (!(answered && *answered) && !wait_for_late_port(state, args.clock, answered)) return;

  ui::show_stage(state.app, i18n::translate("Открываю…"), "work");
  const auto whats_new = whats_new_route(state, args.db_missing);
  if (whats_new) log::write_log_line(core.data_dir, "whats-new: показываю");
  // The first page takes its rights from the run of serve that answered the wait.
  const std::uint64_t first_run = core::confirm_page_server(state.app, core);
  std::string first_route = ui::open_first_page(state, whats_new, args.started_hidden);
  log::write_log_line(core.data_dir, "ready");
  // The watcher receives the run number and the route the first page opened with.
  std::thread(ui::watch_page_server, args.app, first_run, std::move(first_route), std::ref(args.clock))
      .detach();

  std::thread(report_launch, LaunchReport{args.crash_flag, whats_new, args.app, args.clock}).detach();
  std::thread(contacts::avatar_export_loop, args.app, std::ref(args.clock)).detach();
  std::thread(ui::run_notify_poller, args.app, std::ref(args.clock)).detach();
  if (state.test_run) log_menus(state);
  if (state.test_run) run_selftest_script(state, args.clock);
}

// Takes the arguments by value and moves them on, so the thread owns its shared pointers.
void boot_startup_thread(StartupArgs args) { run_startup(std::move(args)); }

}  // namespace shell::main
