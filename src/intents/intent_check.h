#pragma once
// The intent self-check of the launch argument "--check-intents".

#include <cstdint>
#include <utility>

namespace shell::intents {

// (found, expected): brevanto_intents_check, then brevanto_intents_total.
std::pair<std::int32_t, std::int32_t> count_intent_types();

// Writes "intents: {found}/{expected}" and a newline to standard output.
void print_intents_check(std::int32_t found, std::int32_t expected);

}  // namespace shell::intents
