#pragma once
// The login item as an XDG autostart entry: "<identifier>.desktop" in the "autostart" folder of the user's
// configuration directory ($XDG_CONFIG_HOME, default ~/.config). The entry starts the executable with the
// login-item arguments. Any thread; the file is the only state.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace shell::platform::linux {

struct LoginItem {
  std::string identifier;  // one file-name component
  std::string name;        // shown by session managers
  std::filesystem::path executable;
  std::vector<std::string> args;
};

// The entry's path; fails without a configuration directory or with an identifier that is no file name.
std::expected<std::filesystem::path, std::string> autostart_entry_path(const std::string& identifier);
// The whole text of the entry.
std::string autostart_entry_text(const LoginItem& item);
// The command line of the entry's Exec key, each argument quoted and escaped for a desktop entry.
std::string desktop_exec_line(const std::vector<std::string>& argv);
// Writes the entry (replacing it atomically) or removes it.
std::expected<void, std::string> set_autostart(const LoginItem& item, bool enabled);
std::expected<bool, std::string> autostart_enabled(const std::string& identifier);

}  // namespace shell::platform::linux
