#pragma once
// The run-time type registry that stands in for the system's: the module's intent and provider types by
// module-qualified name ("BrevantoIntents.ImportantIntent"), registered from the module's own tables.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace shell::shortcuts {

// The five type names the self-check looks for, in order.
inline constexpr std::array<std::string_view, 5> CHECKED_TYPES = {
    "ImportantIntent", "WaitingIntent", "OpenScreenIntent", "SearchMailIntent", "BrevantoShortcuts"};

// Whether the module defines a type of this module-qualified name.
bool type_registered(std::string_view qualified_name);

// How many of `names`, qualified by the module's name, `lookup` resolves.
std::int32_t count_resolved(std::span<const std::string_view> names,
                            const std::function<bool(std::string_view)>& lookup);

}  // namespace shell::shortcuts
