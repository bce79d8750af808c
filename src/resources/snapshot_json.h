#pragma once
// The JSON forms of a ResourceSnapshot. Pure; any thread.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "state/monitor_state.h"

namespace shell::resources {

// The reply of the page command `resources`, keys in this fixed order: "brevanto" {cpu, memMb}, "ollama"
// {cpu, memMb, running}, "battery" {onAc, percent (null when unknown)}, "memory" {totalMb, usedMb, swapMb,
// pressure}. CPU values are numbers with a decimal point (0.0); a value that is not finite is null.
nlohmann::ordered_json resources_reply(const state::ResourceSnapshot& snapshot);
// The same as compact text.
std::string resources_reply_text(const state::ResourceSnapshot& snapshot);

// The content of system.json: compact, keys sorted at every level ("at", "battery" {onAc, percent},
// "memory" {pressure, swapMb, totalMb, usedMb}), no final line break. `at` is Unix seconds.
std::string system_json_text(const state::ResourceSnapshot& snapshot, std::int64_t at);

}  // namespace shell::resources
