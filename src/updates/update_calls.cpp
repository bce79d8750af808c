#include "updates/update_calls.h"

namespace shell::updates {

void set_tray_update_offer(state::AppState& state, std::optional<std::string> version) {
  state.services()->set_tray_update_offer(std::move(version));
}

void set_tray_update_stage(state::AppState& state, const std::string& text) {
  state.services()->set_tray_update_stage(text);
}

bool show_notice(state::AppState& state, const state::Notice& notice) {
  return state.services()->show_notice(notice);
}

void report_update_event(state::AppState& state, nlohmann::json props) {
  state.services()->report_event("update", std::move(props));
}

void stop_children_for_install(state::AppState& state) { state.services()->stop_children(); }

void restart_after_install(state::AppState& state) { state.services()->restart(); }

}  // namespace shell::updates
