#pragma once
// The update check: asks the updater client for a newer release, records it for the page and keeps the
// release for the install, then offers it. Blocking; any thread but the main one (it waits on the network).

#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "state/app_state.h"
#include "updates/update_snapshot.h"

namespace shell::updates {

// Runs the client's check. On success sets checkedAt and available, logs "update: есть {}" or
// "update: версия последняя", replaces the pending update, runs `offer_update` and returns the snapshot. On
// failure returns the client's text and changes nothing (nothing logged).
std::expected<UpdateSnapshot, std::string> check_for_update(state::AppState& state);

// The page's view of a release: the notes object (the body when it is a JSON object, else the default
// object) and the date (a text "date" of the notes wins over the publication date). Pure.
state::AvailableUpdate available_update_of(const state::UpdateRecord& release);

// The application menu's "check_updates": a failure logs "update: {}" and shows a dialog; a found update
// opens "/app/update"; none shows "У вас последняя версия — Brevanto {v}.".
void check_updates_from_menu(const std::shared_ptr<state::AppState>& state);

// `set_pref` turning `updates.check` on: the check, logging "update: {}" on a failure.
void check_updates_in_background(const std::shared_ptr<state::AppState>& state);

}  // namespace shell::updates
