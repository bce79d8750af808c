// The shell's two functions of the Shortcuts module's C seam (shortcuts/seam.h). They are built as objects of
// their own and linked into every program that links the module, because the module calls them: as members
// of a static library they could be scanned before the module asks for them.

#include <cstdlib>
#include <optional>
#include <string_view>

#include "intents/intent_runner.h"
#include "shortcuts/seam.h"
#include "state/statics.h"

extern "C" {

char* brevanto_intent_run(const char* action, const char* argument) {
  auto view = [](const char* text) { return text ? std::optional<std::string_view>(text) : std::nullopt; };
  return shell::intents::answer_for_c(
      shell::intents::run_intent_action(shell::state::INTENT_APP, view(action), view(argument)));
}

void brevanto_intent_free(char* answer) { std::free(answer); }
}
