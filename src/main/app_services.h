#pragma once
// The application's side of state/services.h: what the subsystems below ask of it, carried out by the core
// client, the children's supervision and the native UI. It holds the state weakly, so a call after the state
// is gone does nothing. Any thread.

#include <memory>

#include "state/app_state.h"

namespace shell::main {

// The services of `state`, ready to be stored in it with `set_services`.
std::shared_ptr<state::Services> make_app_services(const std::shared_ptr<state::AppState>& state);

}  // namespace shell::main
