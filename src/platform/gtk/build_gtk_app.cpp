#include "platform/gtk/build_gtk_app.h"

#include <gtk/gtk.h>

#include <cstdlib>

#include "platform/gtk/gtk_app.h"
#include "platform/headless/build_headless_app.h"
#include "platform/linux/launch_args.h"
#include "platform/linux/paths.h"

namespace shell::platform::gtk {
namespace {

std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

GtkEnvironment read_environment(const AppConfig& config) {
  GtkEnvironment environment;
  environment.launch_args = linux::stored_launch_args();
  if (auto exe = linux::executable_path())
    environment.executable = *exe;
  else if (!environment.launch_args.empty())
    environment.executable = environment.launch_args.front();
  if (environment.launch_args.empty()) environment.launch_args.push_back(environment.executable.string());
  environment.trace_file = env_text("BREVANTO_DESKTOP_TRACE");
  environment.control_socket = env_text("BREVANTO_DESKTOP_CONTROL");
  environment.reduce_transparency = env_text("BREVANTO_DESKTOP_REDUCE_TRANSPARENCY") == "1";
  environment.early_urls = headless::early_urls();
  for (auto& url : linux::launch_urls(environment.launch_args, config.url_schemes))
    environment.early_urls.push_back(std::move(url));
  return environment;
}

}  // namespace

std::expected<std::unique_ptr<App>, std::string> build_gtk_app(const Services& services, AppConfig config) {
  // GTK reads no arguments of ours: the launch arguments stay the application's.
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");
  auto environment = read_environment(config);
  std::unique_ptr<linux::SingleInstanceListener> listener;
  if (services.single_instance)
    listener = headless::claim_instance(config.identifier, environment.launch_args);
  auto app = std::make_unique<GtkApp>(services, std::move(config), std::move(environment));
  if (listener) app->adopt_single_instance(std::move(listener));
  return app;
}

}  // namespace shell::platform::gtk
