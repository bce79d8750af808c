#pragma once
// The window "main" with its web view: created once by setup on the embedded start-up page.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/app.h"
#include "prefs/settings.h"

namespace shell::ui {

// The attribute that marks an element as the handle that drags the window.
inline constexpr const char* DRAG_REGION_ATTRIBUTE = "data-app-drag-region";
// Added after the title-bar script while the glass look is on.
inline constexpr const char* GLASS_SCRIPT = "document.documentElement.classList.add('app-glass');";
// Evaluated once when the glass effect cannot be applied.
inline constexpr const char* GLASS_FALLBACK_SCRIPT =
    "document.documentElement.classList.remove('app-glass');";

// Added to every page before its own scripts: marks the document for the transparent title bar and, once the
// body exists, puts a window-dragging strip first in it.
std::string titlebar_script();

// Decides GLASS_ENABLED from the system's reduce-transparency setting, builds window "main" hidden on
// "index.html" (with `allow_navigation` for the core's port as its filter and no kept website data in a test
// run), drops the glass look when the effect cannot be applied, and applies the `theme` setting. The error is
// the framework's. Main thread, once.
std::expected<std::shared_ptr<platform::Window>, std::string> create_main_window(
    platform::App& app, const prefs::Settings& settings, std::uint16_t port, bool test_run);

// True when the window should stay hidden at start: launched with "--hidden", and neither an app link waits
// in EARLY_ROUTE nor "open-after-restart.txt" exists in the data directory.
bool starts_hidden(const std::vector<std::string>& launch_args, const std::filesystem::path& data_dir);

}  // namespace shell::ui
