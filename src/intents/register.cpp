#include "intents/register.h"

#include <mutex>

#include "intents/intent_module.h"
#include "state/statics.h"

namespace shell::intents {

void register_intents(const std::shared_ptr<main::AppState>& state) {
  {
    std::lock_guard lock(main::INTENT_APP.mutex);
    if (!main::INTENT_APP.app) main::INTENT_APP.app = state;
  }
  brevanto_intents_start();
}

}  // namespace shell::intents
