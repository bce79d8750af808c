#include "main/quit.h"

#include <thread>

#include "core/children_stop.h"
#include "i18n/translate.h"
#include "log/log.h"
#include "prefs/prefs_store.h"
#include "state/app_state.h"
#include "state/statics.h"
#include "ui/page_hooks.h"
#include "ui/tray_status.h"
#include "ui/window_control.h"
#include "updates/install.h"

namespace shell::main {
namespace {

void hide_main_window(platform::App& app) {
  if (auto window = app.window(ui::MAIN_WINDOW_LABEL)) (void)window->hide();
}

void show_main_window_only(platform::App& app) {
  if (auto window = app.window(ui::MAIN_WINDOW_LABEL)) (void)window->show();
}

// Installs the package downloaded ahead when it belongs to the pending update and that version was not
// skipped. Stops the children first.
void install_downloaded_on_quit(state::AppState& state, const prefs::PrefsFile& prefs) {
  std::optional<state::UpdateRecord> pending;
  {
    std::lock_guard lock(state.update.pending_update_mutex);
    pending = state.update.pending_update;
  }
  std::optional<state::DownloadedPackage> package;
  {
    std::lock_guard lock(state.update.downloaded_mutex);
    package = std::exchange(state.update.downloaded, std::nullopt);
  }
  if (!pending || !package || package->version != pending->version) return;
  if (prefs.skipped_version && *prefs.skipped_version == package->version) return;
  core::stop_children(*state.core);
  const auto& data_dir = state.core->data_dir;
  if (auto installed = updates::install_package(state.app, *pending, package->package)) {
    log::write_log_line(data_dir, "update: поставлено при выходе " + package->version);
    (void)prefs::reset_update_failures(state.prefs);
  } else {
    log::write_log_line(data_dir, "update: при выходе не поставилось: " + installed.error());
    (void)prefs::record_update_failure(state.prefs);
  }
}

}  // namespace

void begin_quit(const std::shared_ptr<state::AppState>& state) {
  if (state->migrating) {
    state->quit_after_migration = true;
    ui::show_work(state->app, {{"quitting", i18n::translate("Закончу обновление и сразу закроюсь.")}});
    show_main_window_only(state->app);
    // A migration that ended between the check and the flag never sees the flag: quit here instead. Should
    // both see it, `quit_started` keeps the quit to one run.
    if (state->migrating) return;
  }
  if (state->quit_started.exchange(true)) return;
  hide_main_window(state->app);
  // An open dialog would keep the main loop, and with it the process, alive after the quit.
  state->app.close_dialogs();
  ui::set_tray_visible(*state, false);
  log::write_log_line(state->core->data_dir, "quit: окно спрятано, останавливаю процессы");
  std::thread(install_update_on_quit, state).detach();
}

void install_update_on_quit(std::shared_ptr<state::AppState> state) {
  const auto prefs = prefs::prefs_file_snapshot(state->prefs);
  if (prefs.settings.updates_install && prefs.update_failures < 2 && !state->update.installing.exchange(true))
    install_downloaded_on_quit(*state, prefs);
  {
    // A package downloaded ahead and not installed goes now: its file waits beside the bundle.
    std::lock_guard lock(state->update.downloaded_mutex);
    state->update.downloaded.reset();
  }
  core::stop_children(*state->core);
  state->exit_allowed = true;
  platform::App& app = state->app;
  (void)app.post_to_main([&app] { finish_quit(app); });
}

void finish_quit(platform::App& app) {
  if (state::TERMINATE_LATER.exchange(false) && app.on_main_thread()) {
    app.reply_terminate();
    return;
  }
  app.exit(0);
}

bool intercept_system_quit(platform::App& app) {
  std::call_once(state::QUIT_HOOK.once, [&app] {
    state::QUIT_HOOK.hook = [&app] { return on_system_quit(app); };
    state::QUIT_HOOK.filled = true;
  });
  if (!app.on_main_thread()) return false;
  return app.intercept_terminate([] {
    // No hook: terminate now. Otherwise "later" is remembered for finish_quit.
    if (!state::QUIT_HOOK.filled) return true;
    if (state::QUIT_HOOK.hook()) return true;
    state::TERMINATE_LATER = true;
    return false;
  });
}

bool on_system_quit(platform::App& app) {
  auto state = state::app_state(app);
  if (!state || state->exit_allowed) return true;
  log::write_log_line(state->core->data_dir, "quit: выход по просьбе системы");
  begin_quit(state);
  return false;
}

}  // namespace shell::main
