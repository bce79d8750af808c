#pragma once
// The shortcuts provider: the phrases that run each intent, with their short titles and images, as data; and
// the table of phrases with the application's name and every screen filled in, refreshed on request.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shortcuts/screen.h"

namespace shell::shortcuts {

inline constexpr std::string_view PROVIDER_TYPE_NAME = "BrevantoShortcuts";
// Placeholders of a phrase.
inline constexpr std::string_view APP_NAME_TOKEN = "${applicationName}";
inline constexpr std::string_view SCREEN_TOKEN = "${screen}";

struct AppShortcut {
  std::string_view intent_type;
  std::array<std::string_view, 2> phrases;
  std::string_view short_title;
  std::string_view system_image;
};

extern const std::array<AppShortcut, 4> APP_SHORTCUTS;

// One spoken phrase and what it runs.
struct ExpandedPhrase {
  std::string text;
  std::string_view intent_type;
  std::optional<BrevantoScreen> screen;  // for a phrase with the screen filled in
};

// Every phrase of every shortcut with `app_name` in place, a phrase with a screen once per screen (its
// display text), in shortcut and phrase order.
std::vector<ExpandedPhrase> expand_phrases(std::string_view app_name);

// Rebuilds the phrase table for `app_name` (what brevanto_intents_start asks for).
void refresh_phrases(std::string_view app_name);
// The phrase of the current table that is exactly `spoken`; none before the first refresh or for no match.
std::optional<ExpandedPhrase> find_phrase(std::string_view spoken);

}  // namespace shell::shortcuts
