#pragma once
// The shell's side of the contact photos: the six-hourly loop, the guarded start of one pass, and the pass
// itself, which calls the module and records the outcome in avatars-status.json for the core.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "state/app_state.h"
#include "util/clock.h"

namespace shell::contacts {

// Set while an export pass runs; at most one runs at a time.
inline std::atomic<bool> AVATAR_EXPORT_RUNNING{false};

// Forever: with "avatars.contacts" on, `spawn_avatar_export`; then sleeps AVATAR_EXPORT_INTERVAL (scaled) on
// `clock`.
// The first pass starts at once. The thread that run_startup starts once the first page is open.
[[noreturn]] void avatar_export_loop(std::shared_ptr<state::AppState> app, util::Clock& clock);

// Starts `export_contact_avatars` on a new detached thread unless a pass runs; returns at once. Any thread.
void spawn_avatar_export(const std::shared_ptr<state::AppState>& app);

// One pass: with "avatars.contacts" on, brevanto_contacts_export into <data>/avatars, the log line
// "contacts: <result>" and then the status file, replaced whole (never seen empty or in part); with it off,
// the folder and the status file removed. Clears AVATAR_EXPORT_RUNNING at its end.
void export_contact_avatars(std::shared_ptr<state::AppState> app);

// The compact status object for an export's result at Unix time `at`:
// {"at":…,"count":…,"denied":…,"failed":…}, no trailing newline.
std::string avatar_status_json(std::int32_t result, std::uint64_t at);

}  // namespace shell::contacts
