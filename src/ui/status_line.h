#pragma once
// The menu-bar status line and tooltip texts, translated. Pure but for the current language; any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "status/status.h"

namespace shell::ui {

// "~{min} мин" under an hour, else "~{h} ч" with the hours rounded half away from zero.
std::string eta_text(std::int64_t minutes);

// The first rule that applies, from signed out down to the plain progress line.
std::string status_line_text(const state::Status& status, std::optional<std::int64_t> eta_minutes);

// The tooltip for a badge.
std::string tray_tooltip(state::TrayBadge badge);

}  // namespace shell::ui
