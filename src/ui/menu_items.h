#pragma once
// Builders of menu entries, shared by the application menu and the menu-bar icon's menu. They only fill in
// a `platform::MenuItem`; texts come in already translated. Pure functions, any thread.

#include <string>
#include <vector>

#include "platform/app.h"

namespace shell::ui {

// What an action entry may have besides its id and text.
struct EntryOptions {
  std::string accelerator;  // "CmdOrCtrl+<key>"; empty for none
  bool enabled = true;
};

// An entry the shell handles itself: a click reports `id`.
platform::MenuItem action_entry(std::string id, std::string text, EntryOptions options = {});
// An entry the system handles itself ("copy", "hide", ...).
platform::MenuItem system_entry(std::string role, std::string text);
platform::MenuItem separator_entry();
platform::MenuItem submenu_entry(std::string id, std::string text, std::vector<platform::MenuItem> children);

}  // namespace shell::ui
