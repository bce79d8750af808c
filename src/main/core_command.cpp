/*
 * Builds the program, arguments, environment and standard streams for a core CLI run under PHP.
 * core_environment replaces inherited BREVANTO_ variables and prefixes PATH. valid_utf8 decides
 * whether the inherited PATH may be kept.
 */
#include "main/core_command.h"

#include <optional>

#include "i18n/language.h"

namespace shell::main {
namespace detail {

// Strict check: rejects bad lead bytes, overlong forms (through the per-length minimum),
// surrogates and values above U+10FFFF. For example, C0 80 decodes to 0, which is below min 0x80,
// so it fails.
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t min = 0;
    char32_t c = 0;
    if (b0 < 0x80) {
      ++i;
      continue;
    } else if ((b0 & 0xE0) == 0xC0) {
      length = 2, min = 0x80, c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
      length = 3, min = 0x800, c = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
      length = 4, min = 0x10000, c = b0 & 0x07;
    } else {
      return false;
    }
    // A lead byte with too few bytes left after it, such as E2 in the last position, fails here
    // instead of being read past the end.
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace detail

namespace {

std::optional<std::string> shell_path(const std::vector<std::string>& env) {
  for (const auto& entry : env)
    if (env_name(entry) == "PATH" && entry.size() > 4) return entry.substr(5);
  return std::nullopt;
}

}  // namespace

std::vector<std::string> core_environment(const CoreContext& core, std::vector<std::string> env,
                                          std::string_view system_lang) {
  // A PATH that occurs more than once counts by its first entry, as getenv reads it.
  const auto own_path = shell_path(env);
  // Removes every inherited BREVANTO_ entry, so the core receives only the values set below,
  // whatever the shell was started with.
  std::erase_if(env, [](const std::string& entry) { return entry.starts_with("BREVANTO_"); });
  std::string path(CORE_PATH_PREFIX);
  // A PATH that is missing or not valid UTF-8 is replaced by CORE_PATH_FALLBACK; either way
  // CORE_PATH_PREFIX comes first.
  path += own_path && detail::valid_utf8(*own_path) ? *own_path : std::string(CORE_PATH_FALLBACK);
  set_env_var(env, "PATH", path);
  set_env_var(env, "BREVANTO_SYSTEM_LANG", system_lang);
  set_env_var(env, "BREVANTO_DATA_DIR", core.data_dir.string());
  set_env_var(env, "BREVANTO_LOCAL", "1");
  set_env_var(env, "BREVANTO_BIND", "127.0.0.1");
  set_env_var(env, "BREVANTO_PORT", std::to_string(core.port));
  set_env_var(env, "BREVANTO_SHELL_TOKEN", core.shell_token);
  return env;
}

std::expected<ChildCommand, std::string> build_core_command(const CoreContext& core,
                                                            const std::vector<std::string>& args,
                                                            std::string_view log_name) {
  ChildCommand command;
  command.program = core.php;
  command.args.push_back((core.app_dir / "bin" / "brevanto").string());
  command.args.insert(command.args.end(), args.begin(), args.end());
  command.working_dir = core.app_dir;
  command.env = core_environment(core, current_environment(), i18n::system_language());

  // stdout and stderr both go to the same append-mode log, through the opened descriptor and a
  // duplicate of it. A failure to open or duplicate returns its error and no command.
  auto log = open_append(core.data_dir / "log" / (std::string(log_name) + ".log"));
  if (!log) return std::unexpected(log.error());
  auto second = duplicate_fd(*log);
  if (!second) return std::unexpected(second.error());
  auto null_device = open_null_device();
  if (!null_device) return std::unexpected(null_device.error());
  command.stdin_fd = std::move(*null_device);
  command.stdout_fd = std::move(*log);
  command.stderr_fd = std::move(*second);
  return command;
}

}  // namespace shell::main
