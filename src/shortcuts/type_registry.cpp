/*
 * Builds a fixed set of module-qualified type names from the intent table and the provider name,
 * and answers membership queries on it. count_resolved qualifies each bare name the same way
 * before asking the given lookup, so the self-check compares names of the same form.
 */
#include "shortcuts/type_registry.h"

#include <set>

#include "shortcuts/intent_types.h"
#include "shortcuts/provider.h"

namespace shell::shortcuts {
namespace {

// Example: "WaitingIntent" becomes "BrevantoIntents.WaitingIntent".
std::string qualified(std::string_view name) {
  std::string out(MODULE_NAME);
  out += '.';
  out += name;
  return out;
}

// Every structure type the module defines, built once from its tables; read-only afterwards.
const std::set<std::string, std::less<>>& registry() {
  // Built once, on the first call, by a static initialiser. It holds five names: the four intents
  // plus the provider.
  static const auto names = [] {
    std::set<std::string, std::less<>> out;
    for (const auto& intent : INTENT_TYPES) out.insert(qualified(intent.type_name));
    out.insert(qualified(PROVIDER_TYPE_NAME));
    return out;
  }();
  return names;
}

}  // namespace

// The std::less<> comparator lets contains take the string_view without building a string.
bool type_registered(std::string_view qualified_name) { return registry().contains(qualified_name); }

std::int32_t count_resolved(std::span<const std::string_view> names,
                            const std::function<bool(std::string_view)>& lookup) {
  std::int32_t found = 0;
  for (const auto name : names)
    if (lookup(qualified(name))) ++found;
  return found;
}

}  // namespace shell::shortcuts
