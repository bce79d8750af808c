#pragma once
// The registry of running children in CoreContext and its mirror children.pid in the data directory, which
// the next start reads to find children that a crashed shell left behind.

#include <map>
#include <optional>
#include <string>

#include "main/core_context.h"

namespace shell::main {

// With a record, inserts or replaces `name`'s entry; without, removes it. Then rewrites children.pid whole
// (one
// "<name> <pid> <exe>" line per entry, in name order; 0666); write errors are ignored. Takes the registry
// lock (after a slot's lock, never before). Any thread.
void record_child(CoreContext& core, const std::string& name, const std::optional<ChildRecord>& record);

// The content of children.pid for `registry`.
std::string children_pid_text(const std::map<std::string, ChildRecord>& registry);

}  // namespace shell::main
