#pragma once
// The shell's half of the intents: the one action an intent of the Shortcuts module asks for, carried out
// against the registered application. brevanto_intent_run and brevanto_intent_free (shortcuts/seam.h) are
// its C face.

#include <optional>
#include <string>
#include <string_view>

#include "state/statics.h"
#include "util/clock.h"

namespace shell::intents {

// The answer to `action` with `argument` (none: the C caller passed null), waiting in `slot` for the
// registered application as brevanto_intent_run does. Both texts are decoded as UTF-8 with every invalid
// sequence replaced; the answer may hold NUL characters (the C face removes them). Blocks for at most
// INTENT_WAIT plus INTENT_CORE_TIMEOUT (scaled); the wait for the application is measured on `clock`. Any
// thread but the main one; several calls at once, and those that ask the same core question ("briefing" or
// "waiting") while its core command runs receive that command's answer: one core process per question at a
// time.
std::string run_intent_action(state::IntentApp& slot, std::optional<std::string_view> action,
                              std::optional<std::string_view> argument,
                              util::Clock& clock = util::real_clock());

// The answer as the C face hands it out: NUL characters removed, terminated, allocated with malloc.
char* answer_for_c(std::string_view answer);

}  // namespace shell::intents
