/*
 * Thin forwarding layer: each function passes its arguments straight to one call in the tray,
 * dock, menu, update, contact, notice or resource code and returns that call's result unchanged.
 * Only check_updates_in_background adds behaviour of its own, running the check on a detached
 * thread.
 */
#include "bridge/pref_effects.h"

#include <thread>

#include "contacts/avatar_export.h"
#include "i18n/translate.h"
#include "resources/refresh/resource_refresh.h"
#include "resources/snapshot_json.h"
#include "state/app_state.h"
#include "ui/app_menu.h"
#include "ui/dock.h"
#include "ui/notices.h"
#include "ui/tray.h"
#include "ui/tray_status.h"
#include "updates/flow/update_check.h"
#include "updates/flow/update_commands.h"
#include "updates/flow/update_offer.h"

namespace shell::bridge {

using nlohmann::ordered_json;

void set_tray_visible(main::AppState& state, bool visible) { status::set_tray_visible(state, visible); }

void update_dock_badge(main::AppState& state) { ui::update_dock_badge(state); }

// The menu builder's result is cast to void, so a failure is neither reported nor retried.
void build_app_menu(main::AppState& state) { (void)ui::build_app_menu(state.app); }

void retranslate_tray(main::AppState& state) { ui::retranslate_tray(state); }

void offer_update(main::AppState& state) { updates::offer_update(state); }

void check_updates_in_background(std::shared_ptr<main::AppState> state) {
  // The thread owns its own shared pointer, so the state outlives the caller's copy; it is
  // detached and never joined.
  std::thread([state = std::move(state)] { updates::check_updates_in_background(state); }).detach();
}

void spawn_avatar_export(std::shared_ptr<main::AppState> state) { contacts::spawn_avatar_export(state); }

void show_test_notice(std::shared_ptr<main::AppState> state, ui::Notice notice) {
  ui::show_test_notice(std::move(state), std::move(notice));
}

void start_resource_refresh(std::shared_ptr<main::AppState> state) {
  resources::start_resource_refresh(std::move(state));
}

// The snapshot is taken from state.monitor and converted to its page form in one step.
ordered_json resource_snapshot_json(main::AppState& state) {
  return resources::resources_reply(resources::resource_snapshot(state.monitor));
}

std::string update_state_json(main::AppState& state) { return updates::update_progress_command(state); }

// Blocks the calling thread for the whole check; the pointer is taken by value, so the state lives
// at least until the call returns.
std::expected<std::string, std::string> check_for_update(std::shared_ptr<main::AppState> state) {
  return updates::check_update_command(*state);
}

// An empty result is passed through as is, meaning there is no early end to answer.
std::optional<std::string> install_pending_update(std::shared_ptr<main::AppState> state) {
  return updates::install_update_command(*state);
}

std::string skip_version(main::AppState& state, const std::string& version) {
  return updates::skip_version_command(state, version);
}

}  // namespace shell::bridge
