/*
 * Resolves per-user folders by the XDG rules: a variable counts only when it holds an absolute
 * path, else a fixed folder under the home directory is used. The home directory is $HOME when
 * absolute, else the password database's entry for this user. It also reads the executable's path
 * and decides which identifiers may serve as one path component.
 */
#include "platform/linux/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "util/os_error.h"

namespace shell::platform::linux {
namespace {

std::filesystem::path absolute_env(const char* name) {
  const char* value = std::getenv(name);
  // A relative or empty value counts as unset.
  if (value == nullptr || value[0] != '/') return {};
  return value;
}

std::expected<std::filesystem::path, std::string> home_dir() {
  if (auto home = absolute_env("HOME"); !home.empty()) return home;
  const passwd* entry = ::getpwuid(::getuid());
  // The password entry is used only when it holds an absolute folder.
  if (entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/') return entry->pw_dir;
  return std::unexpected("no home directory");
}

std::expected<std::filesystem::path, std::string> xdg_dir(const char* variable, const char* fallback) {
  if (auto dir = absolute_env(variable); !dir.empty()) return dir;
  auto home = home_dir();
  if (!home) return std::unexpected(home.error());
  return *home / fallback;
}

}  // namespace

std::expected<std::filesystem::path, std::string> executable_path() {
  std::error_code error;
  // The link's target is the running executable's path.
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(util::os_error_text(error.value()));
  return path;
}

std::expected<std::filesystem::path, std::string> xdg_data_home() {
  return xdg_dir("XDG_DATA_HOME", ".local/share");
}

std::expected<std::filesystem::path, std::string> app_data_dir(const std::string& identifier) {
  // The identifier is joined as one path component, so "a/b" or ".." is refused.
  if (!is_plain_file_name(identifier)) return std::unexpected("no bundle identifier");
  auto data = xdg_data_home();
  if (!data) return std::unexpected(data.error());
  return *data / identifier;
}

std::expected<std::filesystem::path, std::string> xdg_config_home() {
  return xdg_dir("XDG_CONFIG_HOME", ".config");
}

// No fallback here: the result is empty when the variable is unset or relative, and callers must
// check for that.
std::filesystem::path xdg_runtime_dir() { return absolute_env("XDG_RUNTIME_DIR"); }

bool is_plain_file_name(const std::string& name) {
  // A NUL is refused because it would cut the path short when the name is handed to C calls.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace shell::platform::linux
