/*
 * Keeps one process-wide, mutex-guarded set of names: registration inserts "<MODULE_NAME>.<name>"
 * and lookup qualifies its argument the same way, so both sides compare the same string.
 */
#include "intents/intent_registry.h"

#include <mutex>
#include <set>

namespace shell::intents {
namespace {

struct Registry {
  std::mutex mutex;
  std::set<std::string, std::less<>> names;  // guarded by mutex; module-qualified
};

Registry& registry() {
  static Registry instance;
  return instance;
}

// For example, "WaitingIntent" becomes "BrevantoIntents.WaitingIntent"; registering it twice
// leaves the set unchanged.
std::string qualified(std::string_view type_name) {
  std::string name(MODULE_NAME);
  name += '.';
  name += type_name;
  return name;
}

}  // namespace

bool intent_type_registered(std::string_view type_name) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.names.contains(qualified(type_name));
}

void register_intent_type(std::string_view type_name) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.names.insert(qualified(type_name));
}

}  // namespace shell::intents
