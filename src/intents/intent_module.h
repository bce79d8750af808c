#pragma once
// The functions between the shell and the Shortcuts module, with plain C linkage: the module's side
// (start, check, total) and the shell's side (run, free). Texts are NUL-terminated UTF-8.

#include <cstdint>

extern "C" {
// The module: refreshes the parameterised phrases of its shortcuts provider.
void brevanto_intents_start(void);
// The module: how many of its five intent and provider types the run-time registry resolves.
std::int32_t brevanto_intents_check(void);
// The module: the number of types brevanto_intents_check looks for (5).
std::int32_t brevanto_intents_total(void);
}
