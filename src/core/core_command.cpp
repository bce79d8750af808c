/*
 * Prepares, without starting it, each process of the core: the interpreter, the entry script and
 * the caller's arguments. The environment is rebuilt from the shell's own environment, with
 * inherited BREVANTO_ variables dropped and the core's own variables set. Both output streams go
 * to the named log file. The caller adds the process group and may replace standard output before
 * spawning.
 */
#include "core/core_command.h"

#include <optional>

#include "i18n/language.h"
#include "util/text.h"

namespace shell::core {

namespace {

// Entries of four characters or fewer are skipped, so a bare "PATH" yields nothing. A "PATH="
// entry yields an empty value.
std::optional<std::string> shell_path(const std::vector<std::string>& env) {
  for (const auto& entry : env)
    if (process::env_name(entry) == "PATH" && entry.size() > 4) return entry.substr(5);
  return std::nullopt;
}

}  // namespace

std::vector<std::string> core_environment(const state::CoreContext& core, std::vector<std::string> env,
                                          std::string_view system_lang) {
  // A PATH that occurs more than once counts by its first entry, as getenv reads it.
  const auto own_path = shell_path(env);
  // Runs before the core's variables are set, so an inherited BREVANTO_ value can never survive in
  // place of one set below.
  std::erase_if(env, [](const std::string& entry) { return entry.starts_with("BREVANTO_"); });
  std::string path(CORE_PATH_PREFIX);
  // Example: a shell PATH of "/usr/bin" becomes "/opt/homebrew/bin:/usr/local/bin:/usr/bin". With
  // no PATH, or an invalid one, the fallback list follows the prefix.
  path += own_path && util::is_valid_utf8(*own_path) ? *own_path : std::string(CORE_PATH_FALLBACK);
  process::set_env_var(env, "PATH", path);
  process::set_env_var(env, "BREVANTO_SYSTEM_LANG", system_lang);
  process::set_env_var(env, "BREVANTO_DATA_DIR", core.data_dir.string());
  process::set_env_var(env, "BREVANTO_LOCAL", "1");
  process::set_env_var(env, "BREVANTO_BIND", "127.0.0.1");
  process::set_env_var(env, "BREVANTO_PORT", std::to_string(core.port));
  process::set_env_var(env, "BREVANTO_SHELL_TOKEN", core.shell_token);
  return env;
}

std::expected<process::ChildCommand, std::string> build_core_command(const state::CoreContext& core,
                                                                     const std::vector<std::string>& args,
                                                                     std::string_view log_name) {
  process::ChildCommand command;
  command.program = core.php;
  // The entry script comes first, so the caller's arguments reach it as its own arguments.
  command.args.push_back((core.app_dir / "bin" / "brevanto").string());
  command.args.insert(command.args.end(), args.begin(), args.end());
  command.working_dir = core.app_dir;
  // The environment is read from the process at each build, so a command reflects the shell's
  // environment at that moment.
  command.env = core_environment(core, process::current_environment(), i18n::system_language());

  if (auto attached =
          process::attach_log_output(command, core.data_dir / "log" / (std::string(log_name) + ".log"));
      !attached)
    return std::unexpected(attached.error());
  return command;
}

}  // namespace shell::core
