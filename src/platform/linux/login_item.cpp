/*
 * Writes, removes and checks the XDG autostart entry. set_autostart resolves the entry's path,
 * builds its text from the LoginItem and replaces the file through a temporary file and a rename,
 * or unlinks it when disabling. The Exec line is built in two layers: each argument is quoted,
 * then the whole line is escaped as a string value. autostart_enabled reports only whether a
 * regular file is at the path.
 */
#include "platform/linux/login_item.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/linux/paths.h"
#include "util/os_error.h"
#include "util/unique_fd.h"

namespace shell::platform::linux {
namespace {

// A value of the "string" type: backslash and control characters escaped.
std::string escape_value(const std::string& text) {
  // Other control characters pass through unchanged; "a\b" becomes "a\\b".
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// One argument of Exec, quoted as a whole. Inside the quotes '"', '`', '$' and '\' take a backslash; a
// literal '%' is written twice so no field code is seen.
std::string quote_argument(const std::string& arg) {
  // Example: the argument say "hi" 100% becomes "say \"hi\" 100%%", quotes included.
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       const std::string& text) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) return std::unexpected(util::os_error_text(error.value()));
  // The temporary file sits in the target's own folder, so the rename stays on one filesystem and
  // replaces the old entry in one step.
  const std::filesystem::path temporary = path.string() + ".tmp";
  util::UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) return std::unexpected(util::os_error_text(errno));
  // A short write counts as failure; the temporary file is removed so no partial entry is left
  // behind.
  if (::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    const std::string message = util::os_error_text(errno);
    ::unlink(temporary.c_str());
    return std::unexpected(message);
  }
  // The descriptor is closed before the rename, so the entry appears only once its text is fully
  // written.
  fd.reset();
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string message = util::os_error_text(errno);
    ::unlink(temporary.c_str());
    return std::unexpected(message);
  }
  return {};
}

}  // namespace

std::expected<std::filesystem::path, std::string> autostart_entry_path(const std::string& identifier) {
  if (!is_plain_file_name(identifier)) return std::unexpected("invalid identifier: " + identifier);
  auto config = xdg_config_home();
  if (!config) return std::unexpected(config.error());
  return *config / "autostart" / (identifier + ".desktop");
}

std::string desktop_exec_line(const std::vector<std::string>& argv) {
  std::string line;
  for (const auto& arg : argv) {
    // Arguments are separated by single spaces, never before the first.
    if (!line.empty()) line += ' ';
    line += quote_argument(arg);
  }
  // Quoting must come before escaping: the argument a\b is quoted to "a\\b", and escaping then
  // doubles each backslash again, so the file holds four.
  return escape_value(line);
}

std::string autostart_entry_text(const LoginItem& item) {
  // The executable is the first word of the command line, followed by the item's arguments in
  // order.
  std::vector<std::string> argv{item.executable.string()};
  argv.insert(argv.end(), item.args.begin(), item.args.end());
  return "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + escape_value(item.name) +
         "\nExec=" + desktop_exec_line(argv) + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

std::expected<void, std::string> set_autostart(const LoginItem& item, bool enabled) {
  auto path = autostart_entry_path(item.identifier);
  if (!path) return std::unexpected(path.error());
  if (enabled) return write_file_atomically(*path, autostart_entry_text(item));
  // An entry that is already gone counts as success, so disabling twice does not fail.
  if (::unlink(path->c_str()) != 0 && errno != ENOENT) return std::unexpected(util::os_error_text(errno));
  return {};
}

std::expected<bool, std::string> autostart_enabled(const std::string& identifier) {
  auto path = autostart_entry_path(identifier);
  if (!path) return std::unexpected(path.error());
  std::error_code error;
  const bool exists = std::filesystem::is_regular_file(*path, error);
  // A missing entry or folder means not enabled rather than an error.
  if (error && error != std::errc::no_such_file_or_directory)
    return std::unexpected(util::os_error_text(error.value()));
  return exists;
}

}  // namespace shell::platform::linux
