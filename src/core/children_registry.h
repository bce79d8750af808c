#pragma once
// The registry of running children in CoreContext and its mirror children.pid in the data directory, which
// the next start reads to find children that a crashed shell left behind.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "process/child_process.h"
#include "state/core_context.h"

namespace shell::core {

// With a record, inserts or replaces `name`'s entry; without, removes it. Then replaces children.pid whole
// (one "<name> <pid> <exe>" line per entry, in name order; 0666) through a temporary file and a rename, so a
// reader finds the earlier list or the new one. A failed write leaves the earlier file and is logged; the
// next change writes the whole list again. Takes the registry lock (after a slot's lock, never before). Any
// thread.
void record_child(state::CoreContext& core, const std::string& name,
                  const std::optional<state::ChildRecord>& record);

// Starts `command` as the child of `slot` so that it never runs unrecorded: the child waits at its gate
// (child_gate.h) until the slot holds its pid and children.pid its record with `exe`. When the program cannot
// be executed, slot and record are emptied again and the system's error text returned. A shell that dies
// before the go-ahead leaves nothing running; a recorded child outlives it until the next start's
// stop_orphans. Call with the slot's lock held. Any thread.
std::expected<pid_t, std::string> start_recorded_child(state::CoreContext& core, state::ChildSlot& slot,
                                                       const process::ChildCommand& command,
                                                       const std::filesystem::path& exe);

// The content of children.pid for `registry`.
std::string children_pid_text(const std::map<std::string, state::ChildRecord>& registry);

}  // namespace shell::core
