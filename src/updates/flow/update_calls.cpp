/*
 * Routes the update code's outside calls through hooks stored in the application state. Each call
 * copies the hook set under its mutex and runs the hook only after the lock is released, so a slow
 * hook does not hold up other callers.
 */
#include "updates/flow/update_calls.h"

namespace shell::updates {
namespace {

UpdateHooks hooks_of(main::AppState& state) {
  std::lock_guard lock(state.update.hooks_mutex);
  return state.update.hooks;
}

}  // namespace

void set_update_hooks(main::AppState& state, UpdateHooks hooks) {
  std::lock_guard lock(state.update.hooks_mutex);
  state.update.hooks = std::move(hooks);
}

void set_tray_update_offer(main::AppState& state, std::optional<std::string> version) {
  if (auto hook = hooks_of(state).set_tray_update_offer) hook(std::move(version));
}

void set_tray_update_stage(main::AppState& state, const std::string& text) {
  if (auto hook = hooks_of(state).set_tray_update_stage) hook(text);
}

bool show_notice(main::AppState& state, const ui::Notice& notice) {
  auto hook = hooks_of(state).show_notice;
  // With no hook, the notice counts as not shown.
  return hook && hook(notice.title, notice.body, notice.url);
}

void report_update_event(main::AppState& state, nlohmann::json props) {
  if (auto hook = hooks_of(state).report_event) hook("update", std::move(props));
}

void stop_children_for_install(main::AppState& state) {
  if (auto hook = hooks_of(state).stop_children) hook();
}

void restart_after_install(main::AppState& state) {
  if (auto hook = hooks_of(state).restart) {
    hook();
    return;
  }
  // Without a restart hook, the application handle restarts itself.
  state.app.restart();
}

}  // namespace shell::updates
