#pragma once
// Registration of the running application for the intent runner, and the intents' way in from the
// platform.

#include <memory>

namespace shell::platform {
class App;
}
namespace shell::state {
struct AppState;
}

namespace shell::intents {

// Serves the platform's intent requests (the control socket's "intent", the session bus's Run) through the
// Shortcuts module's intent host from now on. An intent that arrives before `register_intents` waits for
// the registration in the runner, as long as the runner waits (INTENT_WAIT). Call before `app.run`.
void install_intent_host(platform::App& app);

// Keeps the first registered state in INTENT_APP for the rest of the process, then asks the Shortcuts module
// to refresh its phrases (also on a later call). Main thread.
void register_intents(const std::shared_ptr<state::AppState>& state);

}  // namespace shell::intents
