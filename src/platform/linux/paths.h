#pragma once
// Where things live on a Linux desktop: the running executable and the XDG base directories.

#include <expected>
#include <filesystem>
#include <string>

namespace shell::platform::linux {

// The running executable, from /proc/self/exe.
std::expected<std::filesystem::path, std::string> executable_path();
// $XDG_DATA_HOME when absolute, else $HOME/.local/share. Fails without a home.
std::expected<std::filesystem::path, std::string> xdg_data_home();
// The application's own data folder, $XDG_DATA_HOME/<identifier>. Fails without a usable identifier or home.
std::expected<std::filesystem::path, std::string> app_data_dir(const std::string& identifier);
// $XDG_CONFIG_HOME when absolute, else $HOME/.config. Fails without a home.
std::expected<std::filesystem::path, std::string> xdg_config_home();
// $XDG_RUNTIME_DIR when absolute, else none (empty path).
std::filesystem::path xdg_runtime_dir();
// True when `name` can be used as one file-name component (not empty, no "/", not "." or "..").
bool is_plain_file_name(const std::string& name);

}  // namespace shell::platform::linux
