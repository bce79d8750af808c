/*
 * Holds the table of the four Shortcuts intents and two linear lookups over it, one by the action
 * handed to the shell and one by type name. Each lookup returns a pointer into the static array,
 * or null when nothing matches, so a returned pointer stays valid for the program's life.
 */
#include "shortcuts/intent_types.h"

namespace shell::shortcuts {

// Only the two intents that open the app take a parameter, and only the two that do not open it
// answer with the shell's reply. OpenScreenIntent falls back to "today" when no screen is given;
// SearchMailIntent has no default and asks its question instead.
const std::array<IntentType, 4> INTENT_TYPES = {{
    {.type_name = "ImportantIntent",
     .title = "What's important in mail",
     .action = "briefing",
     .opens_app = false,
     .parameter = std::nullopt,
     .summary_prefix = "",
     .answers = true},
    {.type_name = "WaitingIntent",
     .title = "Who is waiting for my reply",
     .action = "waiting",
     .opens_app = false,
     .parameter = std::nullopt,
     .summary_prefix = "",
     .answers = true},
    {.type_name = "OpenScreenIntent",
     .title = "Open Brevanto",
     .action = "open",
     .opens_app = true,
     .parameter = IntentParameter{.property = "screen",
                                  .type = "BrevantoScreen",
                                  .title = "Screen",
                                  .default_value = "today",
                                  .request_value_dialog = std::nullopt},
     .summary_prefix = "Open ",
     .answers = false},
    {.type_name = "SearchMailIntent",
     .title = "Search mail",
     .action = "search",
     .opens_app = true,
     .parameter = IntentParameter{.property = "query",
                                  .type = "String",
                                  .title = "Query",
                                  .default_value = std::nullopt,
                                  .request_value_dialog = "What should I look for?"},
     .summary_prefix = "Search mail for ",
     .answers = false},
}};

// The actions in the table are distinct, so the first match is the only one.
const IntentType* intent_for_action(std::string_view action) {
  for (const auto& intent : INTENT_TYPES)
    if (intent.action == action) return &intent;
  return nullptr;
}

// The type names are distinct too, so at most one entry can match.
const IntentType* intent_named(std::string_view type_name) {
  for (const auto& intent : INTENT_TYPES)
    if (intent.type_name == type_name) return &intent;
  return nullptr;
}

}  // namespace shell::shortcuts
