#pragma once
// The enumeration of the application's screens that "Open Brevanto" offers: raw values and display texts.

#include <array>
#include <optional>
#include <string_view>

namespace shell::shortcuts {

enum class BrevantoScreen { today, waiting, deadlines };

// Every case, in list order.
inline constexpr std::array<BrevantoScreen, 3> ALL_SCREENS = {BrevantoScreen::today, BrevantoScreen::waiting,
                                                              BrevantoScreen::deadlines};
inline constexpr std::string_view SCREEN_TYPE_DISPLAY_NAME = "Brevanto screen";

std::string_view raw_value(BrevantoScreen screen);
// The case of exactly one of the three raw values (byte for byte); none for any other text.
std::optional<BrevantoScreen> screen_from_raw(std::string_view raw);
// "Today", "Waiting for me", "Deadlines".
std::string_view display_text(BrevantoScreen screen);

}  // namespace shell::shortcuts
