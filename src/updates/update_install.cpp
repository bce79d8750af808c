/*
 * Downloads the pending release's package and installs it, reporting progress through the shared
 * download progress under a numbered download. install_pending_update claims the installing flag
 * and reports acceptance. It then gets the release, checking first if none is pending, and refuses
 * early when the bundle cannot be written. Next it uses a package downloaded ahead or downloads
 * one, stops the children, installs and restarts. Each early exit goes through fail_install, which
 * clears installing and restores the offer. predownload_update fills the downloaded slot that a
 * later install takes.
 */
#include "updates/update_install.h"

#include "i18n/translate.h"
#include "log/log.h"
#include "updates/download_progress.h"
#include "updates/install.h"
#include "updates/update_calls.h"
#include "updates/update_check.h"

namespace shell::updates {
namespace {

// The error exit of an install: event "failed", `installing` cleared, the menu-bar item back to the offer.
std::string fail_install(state::AppState& state, std::string error) {
  // The error is returned unchanged so each caller can return it directly as the command's reply.
  report_update_event(*state.services(), {{"action", "failed"}, {"error_code", "E_UPDATE_FAILED"}});
  state.update.installing = false;
  const auto snapshot = update_state_snapshot(state.update);
  set_tray_update_offer(*state.services(),
                        snapshot.available ? std::optional(snapshot.available->version) : std::nullopt);
  return error;
}

// The release is copied under its lock, so the rest of the install never holds
// pending_update_mutex while it waits on the network.
std::optional<state::UpdateRecord> pending_copy(state::UpdateState& update) {
  std::lock_guard lock(update.pending_update_mutex);
  return update.pending_update;
}

// Takes the package downloaded ahead out of `downloaded`; keeps it only for `version`.
std::optional<state::DownloadedPackage> take_package_for(state::UpdateState& update,
                                                         const std::string& version) {
  std::lock_guard lock(update.downloaded_mutex);
  // The slot is emptied even when the version differs, so a package for another version is
  // discarded rather than kept.
  auto package = std::exchange(update.downloaded, std::nullopt);
  if (package && package->version != version) package.reset();
  return package;
}

// A fresh client is made just for the permission test; failing to create one is reported the same
// way as a refusal.
std::expected<void, std::string> can_install(platform::App& app) {
  auto client = app.create_updater();
  if (!client) return std::unexpected(client.error());
  return (*client)->check_can_install();
}

}  // namespace

std::expected<platform::PackageFile, std::string> download_update_with_progress(
    state::AppState& state, const state::UpdateRecord& release, std::uint64_t number) {
  auto client = state.app.create_updater();
  if (!client) return std::unexpected(client.error());
  state::DownloadProgress& progress = state.update.progress;
  // The callbacks hold the progress by reference and tag every report with `number`, the value
  // start_download handed out for this download.
  const platform::DownloadCallbacks callbacks{
      .on_chunk =
          [&progress, number](std::uint64_t length, std::optional<std::uint64_t> content_length) {
            report_chunk(progress, number, length, content_length);
          },
      .on_finished = [&progress, number] { report_finished(progress, number); }};
  return (*client)->download(release, callbacks);
}

void predownload_update(std::shared_ptr<state::AppState> state, state::UpdateRecord release) {
  const auto& data_dir = state->core->data_dir;
  log::write_log_line(data_dir, "update: скачиваю заранее " + release.version);
  // Each download gets a new number; the same number is passed to clear_downloading at the end.
  const std::uint64_t number = start_download(state->update.progress);
  if (auto file = download_update_with_progress(*state, release, number)) {
    std::lock_guard lock(state->update.downloaded_mutex);
    state->update.downloaded =
        state::DownloadedPackage{.version = release.version, .package = std::move(*file)};
  } else {
    log::write_log_line(data_dir, "update: не скачалось: " + file.error());
  }
  // Runs on success and failure alike; only then is the running flag released, so
  // start_predownload may start another download.
  clear_downloading(state->update.progress, number);
  state->update.predownload_running = false;
}

std::optional<std::string> install_pending_update(state::AppState& state) {
  // exchange sets the flag and returns its old value, so only one install proceeds; a caller that
  // finds it already set leaves the flag alone.
  if (state.update.installing.exchange(true)) return i18n::translate("Обновление уже ставится");
  const auto& data_dir = state.core->data_dir;
  const auto snapshot = update_state_snapshot(state.update);
  nlohmann::json accepted = {{"action", "accepted"}};
  if (snapshot.available && !snapshot.available->version.empty())
    accepted["to_version"] = snapshot.available->version;
  report_update_event(*state.services(), std::move(accepted));

  auto release = pending_copy(state.update);
  if (!release) {
    // With nothing pending, a check runs first; it replaces pending_update, and a check that finds
    // nothing leaves it empty, which ends the install below.
    if (auto checked = check_for_update(state); !checked) return fail_install(state, checked.error());
    release = pending_copy(state.update);
    if (!release) return fail_install(state, i18n::translate("Установлена последняя версия"));
  }
  // A bundle this user cannot replace (installed by the package manager) is refused before anything is
  // downloaded or stopped: installing could only fail, restart and offer the update again.
  if (auto ready = can_install(state.app); !ready) {
    log::write_log_line(data_dir, "update: " + ready.error());
    return fail_install(state, i18n::translate("Не получилось поставить обновление: нет права записи в папку "
                                               "программы."));
  }
  set_tray_update_stage(*state.services(), i18n::translate("Скачиваю обновление…"));
  // This empties downloaded; a package kept for another version is thrown away here.
  auto package = take_package_for(state.update, release->version);
  const std::uint64_t number = start_download(state.update.progress);
  platform::PackageFile file;
  if (package) {
    // A reused package is reported as fully downloaded in one step, so the page sees its whole
    // size at once.
    report_whole(state.update.progress, number, package->package.size());
    file = std::move(package->package);
  } else {
    log::write_log_line(data_dir, "update: скачиваю " + release->version);
    auto downloaded = download_update_with_progress(state, *release, number);
    if (!downloaded) {
      clear_downloading(state.update.progress, number);
      log::write_log_line(data_dir, "update: " + downloaded.error());
      return fail_install(
          state, i18n::translate("Не получилось скачать обновление. Проверьте подключение к интернету."));
    }
    file = std::move(*downloaded);
  }
  set_tray_update_stage(*state.services(), i18n::translate("Ставлю обновление…"));
  // From here on nothing returns early: the children are stopped before the package is installed,
  // and the application restarts whatever install_package reports.
  stop_children_for_install(*state.services());
  if (auto installed = install_package(state.app, *release, file)) {
    (void)prefs::reset_update_failures(state.prefs);
    log::write_log_line(data_dir, "update: поставлено " + release->version + ", перезапуск");
  } else {
    log::write_log_line(data_dir, "update: не поставилось: " + installed.error());
    (void)prefs::record_update_failure(state.prefs);
  }
  restart_after_install(*state.services());
  return std::nullopt;
}

}  // namespace shell::updates
