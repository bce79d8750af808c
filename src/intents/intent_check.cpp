/*
 * Takes the found and expected intent counts from two seam calls and prints them as "intents:
 * found/expected". Flushing shows the line at once, even when stdout is piped.
 */
#include "intents/intent_check.h"

#include <cstdio>

#include "shortcuts/seam.h"

namespace shell::intents {

std::pair<std::int32_t, std::int32_t> count_intent_types() {
  const std::int32_t found = brevanto_intents_check();
  const std::int32_t expected = brevanto_intents_total();
  return {found, expected};
}

void print_intents_check(std::int32_t found, std::int32_t expected) {
  std::printf("intents: %d/%d\n", static_cast<int>(found), static_cast<int>(expected));
  std::fflush(stdout);
}

}  // namespace shell::intents
