/*
 * Implements state::Services for one AppState by forwarding each request to the core client, the
 * child supervision, the tray, notices, routing or window helpers. The state is held weakly and
 * locked on each call, so once it is destroyed a UI request does nothing or reports false. The
 * core context is held strongly.
 */
#include "main/app_services.h"

#include "core/children_stop.h"
#include "core/event_report.h"
#include "ui/notices.h"
#include "ui/open_route.h"
#include "ui/tray.h"
#include "ui/window_control.h"

namespace shell::main {
namespace {

class AppServices final : public state::Services {
 public:
  // The core pointer is copied at construction, so report_event and stop_children keep working
  // while the state is being torn down.
  explicit AppServices(const std::shared_ptr<state::AppState>& state) : state_(state), core_(state->core) {}

  void report_event(std::string name, nlohmann::json props) override {
    core::report_event(core_, std::move(name), std::move(props));
  }
  void stop_children() override { core::stop_children(*core_); }
  void restart() override {
    if (auto state = state_.lock()) state->app.restart();
  }
  void set_tray_update_offer(std::optional<std::string> version) override {
    if (auto state = state_.lock())
      if (const auto tray = ui::get_tray_state(*state)) ui::set_tray_update_offer(*tray, version);
  }
  void set_tray_update_stage(const std::string& text) override {
    if (auto state = state_.lock())
      if (const auto tray = ui::get_tray_state(*state)) ui::set_tray_update_stage(*tray, text);
  }
  bool show_notice(const state::Notice& notice) override {
    auto state = state_.lock();
    // False when the state is gone, as well as when ui::show_notice returns no value.
    return state && ui::show_notice(*state, notice).has_value();
  }
  void open_route(const std::string& route) override {
    if (auto state = state_.lock()) ui::open_route(*state, route);
  }
  bool main_window_visible() override {
    auto state = state_.lock();
    if (!state) return false;
    // False when no window has the main label, as well as when that window is hidden.
    auto window = state->app.window(ui::MAIN_WINDOW_LABEL);
    return window && window->is_visible();
  }
  bool main_window_in_front() override {
    auto state = state_.lock();
    return state && ui::main_window_in_front(state->app);
  }

 private:
  const std::weak_ptr<state::AppState> state_;
  const std::shared_ptr<state::CoreContext> core_;  // outlives the state: children are stopped during exit
};

}  // namespace

std::shared_ptr<state::Services> make_app_services(const std::shared_ptr<state::AppState>& state) {
  return std::make_shared<AppServices>(state);
}

}  // namespace shell::main
