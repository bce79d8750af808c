#pragma once
// The main window's theme and background colour.

#include <optional>
#include <string_view>

#include "platform/app.h"
#include "platform/types.h"

namespace shell::ui {

inline constexpr platform::Rgba DARK_BACKGROUND{13, 14, 17, 255};
inline constexpr platform::Rgba LIGHT_BACKGROUND{245, 246, 248, 255};
inline constexpr platform::Rgba GLASS_BACKGROUND{0, 0, 0, 0};

// The `theme` setting as a window theme: exactly "dark" or "light"; anything else follows the system (none).
std::optional<platform::Theme> parse_theme(std::string_view setting);

// The opaque background of a theme; following the system counts as dark.
platform::Rgba background_for(std::optional<platform::Theme> theme);

// Sets window "main"'s theme from the setting, then its background: transparent while GLASS_ENABLED is on,
// else the colour of the theme (the system's current appearance when the setting follows it). Any thread;
// errors are ignored.
void apply_theme(platform::App& app, std::string_view setting);

}  // namespace shell::ui
