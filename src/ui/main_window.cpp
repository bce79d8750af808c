/*
 * Builds the main window's attributes, creates the window with its page scripts and glass look,
 * and decides whether it starts hidden. create_main_window sets GLASS_ENABLED before the
 * attributes are built and clears it again when the effect fails, so the flag matches the look
 * actually in use. titlebar_script builds the script that inserts the drag strip.
 */
#include "ui/main_window.h"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "state/statics.h"
#include "ui/navigation_filter.h"
#include "ui/page_hooks.h"
#include "ui/window_control.h"
#include "ui/window_theme.h"

namespace shell::ui {

std::string titlebar_script() {
  return std::string(
             "document.documentElement.classList.add('app-titlebar');"
             "document.addEventListener('DOMContentLoaded', function () {"
             "var strip = document.createElement('div');"
             "strip.className = 'titlebar-drag';"
             "strip.setAttribute('") +
         DRAG_REGION_ATTRIBUTE +
         "', '');"
         "strip.setAttribute('aria-hidden', 'true');"
         "document.body.insertBefore(strip, document.body.firstChild);"
         "});";
}

namespace {

platform::WindowAttributes main_window_attributes(platform::App& app, const prefs::Settings& settings,
                                                  std::uint16_t port, bool test_run, bool glass) {
  platform::WindowAttributes attributes;
  attributes.label = ui::MAIN_WINDOW_LABEL;
  attributes.url = "index.html";
  attributes.title = "Brevanto";
  attributes.width = 1280;
  attributes.height = 860;
  attributes.min_width = 880;
  attributes.min_height = 560;
  attributes.visible = false;
  attributes.overlay_title_bar = true;
  attributes.theme = ui::parse_theme(settings.theme);
  attributes.background = glass ? ui::GLASS_BACKGROUND : ui::background_for(attributes.theme);
  attributes.transparent = glass;
  // The filter captures app by reference, so the app must outlive the window.
  attributes.navigation_filter = [&app, port](const std::string& url, platform::NavigationTarget target) {
    return ui::allow_navigation(app, port, url, target);
  };
  // Scripts are added in order: the title bar, then the glass class when glass is on, then the
  // stage keeper.
  attributes.page_scripts.push_back(titlebar_script());
  if (glass) attributes.page_scripts.push_back(GLASS_SCRIPT);
  attributes.page_scripts.push_back(stage_keeper_script());
  attributes.ephemeral_data = test_run;
  return attributes;
}

}  // namespace

std::expected<std::shared_ptr<platform::Window>, std::string> create_main_window(
    platform::App& app, const prefs::Settings& settings, std::uint16_t port, bool test_run) {
  // Glass is on only when the system does not ask for reduced transparency.
  state::GLASS_ENABLED.store(!app.reduce_transparency());
  const bool glass = state::GLASS_ENABLED.load();
  auto window = app.create_window(main_window_attributes(app, settings, port, test_run, glass));
  if (!window) return window;
  // The page must never keep the glass class without the effect behind it.
  if (glass && !(*window)->apply_glass_effect()) {
    (void)(*window)->eval(GLASS_FALLBACK_SCRIPT);
    state::GLASS_ENABLED.store(false);
  }
  ui::apply_theme(app, settings.theme);
  return window;
}

bool starts_hidden(const std::vector<std::string>& launch_args, const std::filesystem::path& data_dir) {
  // A waiting app link or the restart marker file overrides --hidden. An error while checking for
  // the file counts as the file being absent.
  if (std::ranges::find(launch_args, "--hidden") == launch_args.end()) return false;
  {
    std::lock_guard lock(state::EARLY_ROUTE.mutex);
    if (state::EARLY_ROUTE.route) return false;
  }
  std::error_code error;
  return !std::filesystem::exists(data_dir / "open-after-restart.txt", error);
}

}  // namespace shell::ui
