/*
 * Builds platform::MenuItem values with designated initializers; any field not named keeps its
 * default. Only action_entry takes enabled and an accelerator from options, and only submenu_entry
 * sets children.
 */
#include "ui/menu_items.h"

#include <utility>

namespace shell::ui {

using platform::MenuItem;
using platform::MenuItemKind;

MenuItem action_entry(std::string id, std::string text, EntryOptions options) {
  return {.id = std::move(id),
          .text = std::move(text),
          .enabled = options.enabled,
          .accelerator = std::move(options.accelerator)};
}

// Only the role, text and kind are set; the id keeps its default.
MenuItem system_entry(std::string role, std::string text) {
  return {.text = std::move(text), .kind = MenuItemKind::predefined, .role = std::move(role)};
}

MenuItem separator_entry() { return {.kind = MenuItemKind::separator}; }

MenuItem submenu_entry(std::string id, std::string text, std::vector<MenuItem> children) {
  return {.id = std::move(id),
          .text = std::move(text),
          .kind = MenuItemKind::submenu,
          .children = std::move(children)};
}

}  // namespace shell::ui
