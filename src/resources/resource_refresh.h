#pragma once
// The resource refresh: fresh process figures on demand (a click or hover on the menu-bar icon, the page
// command `resources`), shown as the resource line of the menu-bar menu. At most one runs at a time.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "state/app_state.h"
#include "state/monitor_state.h"
#include "util/clock.h"

namespace shell::resources {

// Set while a refresh thread exists; requests that arrive meanwhile are dropped, not queued.
inline std::atomic<bool> RESOURCE_REFRESH_RUNNING{false};

// Starts a refresh thread holding `state` unless one runs; returns at once. Any thread. The thread pauses on
// `clock`, which must outlive it.
void start_resource_refresh(std::shared_ptr<state::AppState> state, util::Clock& clock = util::real_clock());

// The refresh thread's body: samples by the age of the CPU baseline (below), shows the line in the menu-bar
// menu when the icon exists, and clears RESOURCE_REFRESH_RUNNING.
void refresh_tray_resources(state::AppState& state, util::Clock& clock = util::real_clock());

// How many process samples a refresh takes for a baseline taken at `taken_at` (none: never): 2 (1 s apart)
// when there is none or it is RESOURCE_BASELINE_STALE old, 1 when it is at least RESOURCE_BASELINE_FRESH old,
// else 0 (the line is built from the figures as they are). Ages count in whole seconds.
int refresh_sample_count(std::optional<std::chrono::steady_clock::time_point> taken_at,
                         std::chrono::steady_clock::time_point now);

// The sampling part of a refresh: the process samples `refresh_sample_count` asks for, then (when it asked
// for any) `sample_system`. The pause between two samples is slept on `clock`.
void refresh_resources(state::MonitorState& monitor, util::Clock& clock = util::real_clock());

}  // namespace shell::resources
