#pragma once
// The menu-bar icon's pixels: the built-in glyph drawn in code, the badge drawn over it (PNG encoding is in
// platform/png.h). Pure; any thread.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "platform/types.h"
#include "status/status.h"

namespace shell::status {

inline constexpr std::uint32_t TRAY_ICON_SIZE = 36;

// The built-in icon: a black glyph (an envelope) on a transparent background, TRAY_ICON_SIZE square.
platform::Image base_tray_icon();

// Draws `badge` on a copy of `base` in its top right corner: a cleared margin, then a ring (working), a disc
// (needs help) or two bars (paused or waiting) in opaque black. AllDone and an empty image give `base`.
platform::Image draw_tray_badge(const platform::Image& base, state::TrayBadge badge);

// The 64-bit FNV-1a hash of the bytes.
std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes);

}  // namespace shell::status
