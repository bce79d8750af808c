/*
 * Forwards each update-side call to the matching member of `Services`, adding only the fixed event
 * name "update" to reported events.
 */
#include "updates/update_calls.h"

namespace shell::updates {

void set_tray_update_offer(state::Services& services, std::optional<std::string> version) {
  services.set_tray_update_offer(std::move(version));
}

void set_tray_update_stage(state::Services& services, const std::string& text) {
  services.set_tray_update_stage(text);
}

// The service's answer is returned unchanged.
bool show_notice(state::Services& services, const state::Notice& notice) {
  return services.show_notice(notice);
}

void report_update_event(state::Services& services, nlohmann::json props) {
  services.report_event("update", std::move(props));
}

void stop_children_for_install(state::Services& services) { services.stop_children(); }

void restart_after_install(state::Services& services) { services.restart(); }

}  // namespace shell::updates
