#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "bridge/app_links.h"
#include "bridge/dispatch.h"
#include "config/app_context.h"
#include "config/semver.h"
#include "intents/intent_check.h"
#include "intents/register.h"
#include "main/entry.h"
#include "main/run_events.h"
#include "main/setup.h"
#include "platform/app.h"
#include "platform/linux/terminate_signals.h"
#include "state/app_state.h"
#include "util/timing.h"

namespace shell::main {
namespace {

constexpr std::size_t CONTEXT_STACK_SIZE = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message, int status) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(status);
}

[[noreturn]] void run_intent_self_check() {
  const auto [found, expected] = intents::count_intent_types();
  intents::print_intents_check(found, expected);
  std::exit(found != expected ? 1 : 0);
}

struct ContextJob {
  std::optional<std::expected<platform::AppConfig, std::string>> result;
};

void* build_context_on_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  auto context = config::build_app_context(config::embedded_assets());
  if (context)
    job->result = config::to_platform_config(std::move(*context));
  else
    job->result = std::unexpected(context.error());
  return nullptr;
}

// The configuration is built on a thread of its own with a large stack, as the generated code expects.
platform::AppConfig build_context_with_large_stack() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_t thread{};
  const bool started = pthread_attr_setstacksize(&attr, CONTEXT_STACK_SIZE) == 0 &&
                       pthread_create(&thread, &attr, build_context_on_thread, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) fatal("unable to create thread with 8MiB stack", 101);
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result)
    fatal("the generated application configuration failed during creation: " +
              (job.result ? job.result->error() : std::string("no result")),
          101);
  return std::move(**job.result);
}

// In a test run only, a bundle may name its own version in the file "test-version" beside the executable.
// The update tests install a package built from this same executable under a newer version this way, so the
// restarted process runs as the version it was updated to. A text that is not a semantic version is ignored.
void apply_test_version(platform::AppConfig& config) {
  std::error_code ignored;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", ignored);
  if (executable.empty()) return;
  std::ifstream in(executable.parent_path() / "test-version");
  std::string text;
  if (!in || !std::getline(in, text)) return;
  if (auto version = config::parse_semver(text)) config.version = version->to_string();
}

platform::Services services_for(bool test_run, const std::optional<std::filesystem::path>& data_dir) {
  platform::Services services;
  services.single_instance = !test_run;
  services.login_item_args = {"--hidden"};
  services.dialogs = true;
  services.notifications = true;
  if (test_run) services.window_state_file = *data_dir / "window-state.json";
  services.updater = true;
  return services;
}

}  // namespace

void app_main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--check-intents") == 0) run_intent_self_check();
  // Before the first thread, so that every thread, and the web view's helpers, hold them too.
  platform::linux::hold_ignored_terminate_signals();

  const auto override_dir = data_dir_override();
  const bool test_run = override_dir.has_value();
  util::init_time_scale_from_env();
  platform::set_launch_args(argc, argv);

  auto context = build_context_with_large_stack();
  if (test_run) apply_test_version(context);
  auto app = platform::build_app(services_for(test_run, override_dir), std::move(context));
  if (!app) fatal("не удалось собрать приложение: " + app.error(), 101);

  (*app)->set_page_command_handler(bridge::dispatch_page_command);
  (*app)->set_second_instance_handler(bridge::on_second_instance);
  intents::install_intent_host(**app);
  (*app)->set_setup_hook(setup_app);
  register_window_event_handler(**app);
  (*app)->run(handle_run_event);
  std::abort();  // never reached: run ends the process, but a call through a virtual carries no [[noreturn]]
}

}  // namespace shell::main
