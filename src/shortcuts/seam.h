#pragma once
// The seven functions between the shell and the Shortcuts module, with plain C linkage. Texts are
// NUL-terminated UTF-8; an argument text is only borrowed for the duration of the call.

#include <cstdint>

extern "C" {
// The shell: carries out one intent action ("briefing", "waiting", "open", "search"); either pointer may be
// null. The answer is never null, allocated with malloc, and given back exactly once to brevanto_intent_free.
char* brevanto_intent_run(const char* action, const char* argument);
// The shell: releases an answer of brevanto_intent_run; null does nothing.
void brevanto_intent_free(char* answer);

// The module: refreshes the parameterised phrases of its shortcuts provider.
void brevanto_intents_start(void);
// The module: how many of its five intent and provider types the run-time registry resolves.
std::int32_t brevanto_intents_check(void);
// The module: the number of types brevanto_intents_check looks for (5).
std::int32_t brevanto_intents_total(void);
}
