#pragma once
// Registration of the running application for the intent runner.

#include <memory>

namespace shell::main {
struct AppState;
}

namespace shell::intents {

// Keeps the first registered state in INTENT_APP for the rest of the process, then asks the Shortcuts module
// to refresh its phrases (also on a later call). Main thread.
void register_intents(const std::shared_ptr<main::AppState>& state);

}  // namespace shell::intents
