#pragma once
// JSON pictures of the in-memory menus and images, as the trace and the control socket show them.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/app.h"

namespace shell::platform {

nlohmann::json menu_json(const std::vector<MenuItem>& items);
nlohmann::json menu_item_json(const MenuItem& item);
nlohmann::json image_json(const Image& image);
nlohmann::json theme_json(const std::optional<Theme>& theme);
nlohmann::json rgba_json(Rgba colour);
// The item with this id anywhere in the tree, or null.
MenuItem* find_menu_item(std::vector<MenuItem>& items, const std::string& id);
// Removes the item with this id anywhere in the tree; false when there is none.
bool remove_menu_item(std::vector<MenuItem>& items, const std::string& id);

}  // namespace shell::platform
