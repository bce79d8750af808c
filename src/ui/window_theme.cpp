/*
 * Applies the theme setting to window "main": first the theme, then a background that matches it,
 * or a transparent one while glass is on.
 */
#include "ui/window_theme.h"

#include "state/statics.h"
#include "ui/window_control.h"

namespace shell::ui {

std::optional<platform::Theme> parse_theme(std::string_view setting) {
  if (setting == "dark") return platform::Theme::dark;
  if (setting == "light") return platform::Theme::light;
  return std::nullopt;
}

platform::Rgba background_for(std::optional<platform::Theme> theme) {
  return theme == platform::Theme::light ? LIGHT_BACKGROUND : DARK_BACKGROUND;
}

void apply_theme(platform::App& app, std::string_view setting) {
  const auto window = app.window(MAIN_WINDOW_LABEL);
  if (!window) return;
  const auto theme = parse_theme(setting);
  (void)window->set_theme(theme);
  // When the setting follows the system, the window's current system theme picks the colour; for
  // example, an empty setting on a light system gives LIGHT_BACKGROUND.
  const platform::Theme effective = theme ? *theme : window->system_theme();
  (void)window->set_background(state::GLASS_ENABLED.load() ? GLASS_BACKGROUND : background_for(effective));
}

}  // namespace shell::ui
