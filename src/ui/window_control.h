#pragma once
// Showing window "main" and asking whether it is in front. Every call may come from any thread; a missing
// window makes it a no-op, and window errors are ignored.

#include "platform/app.h"

namespace shell::ui {

inline constexpr const char* MAIN_WINDOW_LABEL = "main";

// Sets `window_shown` when the application state exists, then shows, un-minimises and focuses window "main".
void show_main_window(platform::App& app);

// True when window "main" exists, is focused, is visible and is not minimised.
bool main_window_in_front(platform::App& app);

}  // namespace shell::ui
