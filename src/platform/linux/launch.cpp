/*
 * Reads this process's launch once and claims the single instance. read_launch_environment gathers
 * the stored arguments, the executable path, the tracing, control and appearance variables,
 * test-run links, the launch's links and the activation token into one LaunchEnvironment.
 * claim_instance then either hands the launch to a running instance and ends the process, or
 * returns the listener that makes this process the first instance.
 */
#include "platform/linux/launch.h"

#include <cstdlib>
#include <iostream>

#include "platform/linux/launch_args.h"
#include "platform/linux/paths.h"
#include "util/strict_json.h"

namespace shell::platform::linux {
namespace {

// An unset variable and an empty one both give the empty text, so every caller below treats empty
// as absent.
std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The links of BREVANTO_DESKTOP_EARLY_URLS (a JSON array of texts), honoured in test runs only.
std::vector<std::string> early_urls() {
  // The data-folder variable being set is what marks a test run; without it the links variable is
  // not even parsed.
  if (env_text("BREVANTO_DESKTOP_DATA_DIR").empty()) return {};
  const auto list = util::parse_strict(env_text("BREVANTO_DESKTOP_EARLY_URLS"));
  std::vector<std::string> urls;
  // A parse failure or a non-array value gives no links; non-text elements are skipped, so ["a",
  // 1, "b"] gives a and b.
  if (!list || !list->is_array()) return urls;
  for (const auto& url : *list)
    if (url.is_string()) urls.push_back(url.get<std::string>());
  return urls;
}

}  // namespace

std::string activation_token_from_environment() {
  std::string token = env_text("XDG_ACTIVATION_TOKEN");
  return token.empty() ? env_text("DESKTOP_STARTUP_ID") : token;
}

LaunchEnvironment read_launch_environment(const AppConfig& config) {
  LaunchEnvironment environment;
  // The executable comes from /proc/self/exe, else from the first stored argument; when nothing
  // was stored, the arguments become just that path, so launch_args always has at least one
  // element.
  environment.launch_args = stored_launch_args();
  if (auto exe = executable_path())
    environment.executable = *exe;
  else if (!environment.launch_args.empty())
    environment.executable = environment.launch_args.front();
  if (environment.launch_args.empty()) environment.launch_args.push_back(environment.executable.string());
  environment.trace_file = env_text("BREVANTO_DESKTOP_TRACE");
  environment.control_socket = env_text("BREVANTO_DESKTOP_CONTROL");
  // Only the exact texts "denied" and "1" switch these on; any other value leaves the default.
  environment.notifications_denied = env_text("BREVANTO_DESKTOP_NOTIFY_PERMISSION") == "denied";
  environment.reduce_transparency = env_text("BREVANTO_DESKTOP_REDUCE_TRANSPARENCY") == "1";
  environment.early_urls = early_urls();
  environment.activation_token = activation_token_from_environment();
  // Test-run links come first, then the arguments' links in argument order.
  for (auto& url : launch_urls(environment.launch_args, config.url_schemes))
    environment.early_urls.push_back(std::move(url));
  return environment;
}

std::unique_ptr<SingleInstanceListener> claim_instance(const std::string& identifier,
                                                       const std::vector<std::string>& args,
                                                       const std::string& activation_token) {
  // Without a socket this process runs on as if it were alone, with no single-instance activation.
  auto socket = single_instance_socket(identifier);
  if (!socket) {
    std::cerr << "single instance: " << socket.error() << std::endl;
    return nullptr;
  }
  std::error_code error;
  // An unreadable working folder is sent as the empty text rather than failing the hand-over.
  const auto cwd = std::filesystem::current_path(error);
  auto claim = claim_single_instance(*socket, {args, error ? std::string() : cwd.string(), activation_token});
  if (!claim) {
    std::cerr << "single instance: " << claim.error() << std::endl;
    return nullptr;
  }
  // The running instance took the launch: status 0, and nothing after this runs here.
  if (std::holds_alternative<Forwarded>(*claim)) std::exit(0);
  // Another instance runs: this launch must not become a second one.
  if (const auto* failed = std::get_if<HandOverFailed>(&*claim)) {
    std::cerr << "single instance: another instance is running and did not take this launch: "
              << failed->reason << std::endl;
    std::exit(1);
  }
  // The only alternative left is the listener, so this process is the first instance.
  return std::move(std::get<std::unique_ptr<SingleInstanceListener>>(*claim));
}

}  // namespace shell::platform::linux
