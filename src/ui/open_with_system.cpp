/*
 * Hands a target to the system's opener, but refuses any target that begins with a dash.
 */
#include "ui/open_with_system.h"

namespace shell::ui {

std::expected<void, std::string> open_with_system(platform::App& app, const std::string& target) {
  if (target.starts_with('-')) return std::unexpected("refusing to open \"" + target + "\"");
  return app.open(target);
}

}  // namespace shell::ui
