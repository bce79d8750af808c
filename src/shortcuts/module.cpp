// The module's exported functions.

#include "shortcuts/provider.h"
#include "shortcuts/seam.h"
#include "shortcuts/type_registry.h"

namespace shell::shortcuts {
namespace {
// The framework's application-name token of the phrases.
constexpr std::string_view APPLICATION_NAME = "Brevanto";
}  // namespace
}  // namespace shell::shortcuts

extern "C" {

void brevanto_intents_start(void) { shell::shortcuts::refresh_phrases(shell::shortcuts::APPLICATION_NAME); }

std::int32_t brevanto_intents_check(void) {
  return shell::shortcuts::count_resolved(shell::shortcuts::CHECKED_TYPES, shell::shortcuts::type_registered);
}

std::int32_t brevanto_intents_total(void) {
  return static_cast<std::int32_t>(shell::shortcuts::CHECKED_TYPES.size());
}
}
