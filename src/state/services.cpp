/*
 * Supplies the do-nothing Services: each action returns at once and each query answers false.
 */
#include "state/services.h"

namespace shell::state {
namespace {

class NoServices final : public Services {
 public:
  void report_event(std::string, nlohmann::json) override {}
  void stop_children() override {}
  void restart() override {}
  void set_tray_update_offer(std::optional<std::string>) override {}
  void set_tray_update_stage(const std::string&) override {}
  // False tells the caller that no notice was shown.
  bool show_notice(const Notice&) override { return false; }
  void open_route(const std::string&) override {}
  bool main_window_visible() override { return false; }
  bool main_window_in_front() override { return false; }
};

}  // namespace

Services& no_services() {
  // A single instance serves every state that has no real services.
  static auto* const services = new NoServices();  // never destroyed: threads may call it during exit
  return *services;
}

}  // namespace shell::state
