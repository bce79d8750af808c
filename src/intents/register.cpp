#include "intents/register.h"

#include <expected>
#include <mutex>

#include "platform/app.h"
#include "shortcuts/perform.h"
#include "shortcuts/seam.h"
#include "state/app_state.h"
#include "state/statics.h"

namespace shell::intents {
namespace {

// The control socket's "intent" request as the system's intent host would deliver it: the intent of the
// action, with a text argument as its parameter (null or missing: none; any other JSON value cannot be
// a parameter and runs nothing).
std::expected<std::string, std::string> host_intent(const std::string& action, const nlohmann::json& arg) {
  if (!arg.is_null() && !arg.is_string()) return std::string();
  return shortcuts::run_intent(action,
                               arg.is_string() ? std::optional(arg.get<std::string>()) : std::nullopt);
}

}  // namespace

void install_intent_host(platform::App& app) { app.set_intent_handler(host_intent); }

void register_intents(const std::shared_ptr<state::AppState>& state) {
  {
    std::lock_guard lock(state::INTENT_APP.mutex);
    if (!state::INTENT_APP.app) state::INTENT_APP.app = state;
  }
  brevanto_intents_start();
}

}  // namespace shell::intents
