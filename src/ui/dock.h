#pragma once
// The Dock badge (conversations waiting for the user) and the seasonal Dock icon named by the core's theme.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "state/app_state.h"
#include "status/status.h"

namespace shell::ui {

inline constexpr std::uintmax_t THEME_ICON_MAX_BYTES = 2 * 1024 * 1024;

// Sets the badge to `awaitingMe` of the last status when `dockBadge` is on and it is at least 1, else removes
// it; nothing without window "main". Any thread.
void update_dock_badge(state::AppState& state);

// The canonical path of an acceptable holiday icon: an existing regular file inside the data directory's
// `themes` (after resolving links), named "icon-….png", at most THEME_ICON_MAX_BYTES. The refusal's reason
// otherwise.
std::expected<std::filesystem::path, std::string> check_holiday_icon(const std::filesystem::path& data_dir,
                                                                     const std::string& icon);

// The bytes of a checked icon file when they are a PNG that decodes: read once through one descriptor,
// refused when the file is no longer a regular file of at most THEME_ICON_MAX_BYTES or its size changes while
// read.
std::expected<std::vector<std::uint8_t>, std::string> read_holiday_icon(const std::filesystem::path& path);

// Applies the theme's icon (or the application's own) when its key differs from the one applied. Status
// poller's thread; the icon is set on the main thread by the framework.
void update_holiday_icon(state::AppState& state, const std::optional<state::Theme>& theme);

}  // namespace shell::ui
