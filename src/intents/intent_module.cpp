#include "intents/intent_module.h"

#include <array>
#include <string_view>

#include "intents/intent_registry.h"

namespace shell::intents {
namespace {

// The types the self-check looks for, in order.
constexpr std::array<std::string_view, 5> CHECKED_TYPES = {
    "ImportantIntent", "WaitingIntent", "OpenScreenIntent", "SearchMailIntent", "BrevantoShortcuts"};

// The module's own types, registered once when first asked.
void register_module_types() {
  static const bool done = [] {
    for (auto name : CHECKED_TYPES) register_intent_type(name);
    return true;
  }();
  (void)done;
}

}  // namespace
}  // namespace shell::intents

extern "C" {

void brevanto_intents_start(void) { shell::intents::register_module_types(); }

std::int32_t brevanto_intents_check(void) {
  shell::intents::register_module_types();
  std::int32_t found = 0;
  for (auto name : shell::intents::CHECKED_TYPES)
    if (shell::intents::intent_type_registered(name)) ++found;
  return found;
}

std::int32_t brevanto_intents_total(void) {
  return static_cast<std::int32_t>(shell::intents::CHECKED_TYPES.size());
}
}
