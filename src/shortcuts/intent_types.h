#pragma once
// The four intents of the Shortcuts module, as data: titles, whether they open the application, their one
// parameter and its summary, and the action each hands to the shell.

#include <array>
#include <optional>
#include <string_view>

namespace shell::shortcuts {

inline constexpr std::string_view MODULE_NAME = "BrevantoIntents";

struct IntentParameter {
  std::string_view property;                             // "screen", "query"
  std::string_view type;                                 // "BrevantoScreen", "String"
  std::string_view title;                                // "Screen", "Query"
  std::optional<std::string_view> default_value;         // a raw value of the enumeration
  std::optional<std::string_view> request_value_dialog;  // asked when the value is missing
};

struct IntentType {
  std::string_view type_name;  // "ImportantIntent", ...
  std::string_view title;
  std::string_view action;  // what the intent hands to brevanto_intent_run
  bool opens_app;
  std::optional<IntentParameter> parameter;
  std::string_view summary_prefix;  // followed by the parameter; empty: no summary
  bool answers;                     // returns the shell's answer as its value and dialog
};

extern const std::array<IntentType, 4> INTENT_TYPES;

// The intent that hands `action` to the shell; null for no intent.
const IntentType* intent_for_action(std::string_view action);
const IntentType* intent_named(std::string_view type_name);

}  // namespace shell::shortcuts
