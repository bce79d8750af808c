#pragma once
// The run-time registry of intent and provider types that stands in for the system's type registry: each type
// of the Shortcuts module registers itself under its module-qualified name.

#include <string>
#include <string_view>

namespace shell::intents {

inline constexpr std::string_view MODULE_NAME = "BrevantoIntents";

// True when a type of this name (unqualified) is registered in the module.
bool intent_type_registered(std::string_view type_name);

// Registers a type under "<module>.<name>"; called by the module's static registrations.
void register_intent_type(std::string_view type_name);

}  // namespace shell::intents
