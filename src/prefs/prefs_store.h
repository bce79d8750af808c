#pragma once
// Placeholder until the preferences store lands: the path of app-prefs.json.

#include <filesystem>

namespace shell::prefs {

struct PrefsStore {
  std::filesystem::path path;
};

}  // namespace shell::prefs
