/*
 * Turns menu trees, images, themes and colours into JSON, and finds or removes menu items by id
 * anywhere in a tree. menu_json and menu_item_json call each other to walk the children.
 * find_menu_item and remove_menu_item recurse through the tree in the same way and skip
 * separators, so a separator's id is never matched.
 */
#include "platform/menu_json.h"

#include <algorithm>

namespace shell::platform {
namespace {

const char* kind_name(MenuItemKind kind) {
  switch (kind) {
    case MenuItemKind::normal:
      return "normal";
    case MenuItemKind::check:
      return "check";
    case MenuItemKind::separator:
      return "separator";
    case MenuItemKind::submenu:
      return "submenu";
    case MenuItemKind::predefined:
      return "predefined";
  }
  // Reached only for a value outside the enumerators, which then shows as "normal".
  return "normal";
}

}  // namespace

nlohmann::json menu_item_json(const MenuItem& item) {
  nlohmann::json out = {
      {"id", item.id}, {"text", item.text}, {"kind", kind_name(item.kind)}, {"enabled", item.enabled}};
  if (item.kind == MenuItemKind::check) out["checked"] = item.checked;
  if (!item.accelerator.empty()) out["accelerator"] = item.accelerator;
  if (!item.role.empty()) out["role"] = item.role;
  // A submenu always gets a "children" array, even an empty one, so an empty submenu stays visible
  // as one; other kinds show children only when they have some.
  if (item.kind == MenuItemKind::submenu || !item.children.empty())
    out["children"] = menu_json(item.children);
  return out;
}

nlohmann::json menu_json(const std::vector<MenuItem>& items) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& item : items) out.push_back(menu_item_json(item));
  return out;
}

nlohmann::json image_json(const Image& image) { return {{"width", image.width}, {"height", image.height}}; }

nlohmann::json theme_json(const std::optional<Theme>& theme) {
  if (!theme) return nullptr;
  return *theme == Theme::dark ? "dark" : "light";
}

nlohmann::json rgba_json(Rgba colour) { return {colour.r, colour.g, colour.b, colour.a}; }

MenuItem* find_menu_item(std::vector<MenuItem>& items, const std::string& id) {
  for (auto& item : items) {
    // The first match in depth-first order wins: an item is checked before its own children, and
    // an earlier sibling's whole subtree before the next sibling.
    if (item.kind != MenuItemKind::separator && item.id == id) return &item;
    if (MenuItem* found = find_menu_item(item.children, id)) return found;
  }
  return nullptr;
}

bool remove_menu_item(std::vector<MenuItem>& items, const std::string& id) {
  const auto it = std::find_if(items.begin(), items.end(), [&](const MenuItem& item) {
    return item.kind != MenuItemKind::separator && item.id == id;
  });
  // Only the first match at this level is erased; otherwise each subtree is tried in turn and
  // any_of stops at the first that removed one, so a call removes at most one item.
  if (it != items.end()) {
    items.erase(it);
    return true;
  }
  return std::any_of(items.begin(), items.end(),
                     [&](MenuItem& item) { return remove_menu_item(item.children, id); });
}

}  // namespace shell::platform
