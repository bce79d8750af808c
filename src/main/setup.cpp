#include "main/setup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "config/permissions.h"
#include "main/app_state.h"
#include "main/crash_marker.h"
#include "main/entry.h"
#include "main/log.h"
#include "main/statics.h"
#include "util/os_error.h"

namespace shell::main {
namespace {

std::expected<std::filesystem::path, std::string> settle_data_dir(platform::App& app,
                                                                  const std::optional<std::filesystem::path>& override_dir) {
  if (override_dir) return *override_dir;
  return app.app_data_dir();
}

// The stand-alone core's folder must never become the shell's data directory.
std::expected<void, std::string> refuse_by_name(const std::filesystem::path& data_dir) {
  std::string last = data_dir.filename().string();
  if (last.empty()) last = data_dir.parent_path().filename().string();
  std::ranges::transform(last, last.begin(), [](unsigned char c) { return std::tolower(c); });
  if (last == "brevanto")
    return std::unexpected("отказ: " + data_dir.string() + " совпадает с каталогом установки launchd");
  return {};
}

std::expected<void, std::string> refuse_by_location(const std::filesystem::path& data_dir) {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return {};
  std::error_code ec_data, ec_home;
  const auto canonical_data = std::filesystem::canonical(data_dir, ec_data);
  const auto canonical_home =
      std::filesystem::canonical(std::filesystem::path(home) / "Library/Application Support/brevanto", ec_home);
  if (ec_data || ec_home || canonical_data != canonical_home) return {};
  return std::unexpected("отказ: " + canonical_data.string() + " — каталог установки launchd");
}

std::expected<std::filesystem::path, std::string> executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(util::os_error_text(ec.value()));
  return path;
}

std::expected<std::shared_ptr<CoreContext>, std::string> build_core_context(platform::App& app,
                                                                          const std::filesystem::path& data_dir,
                                                                          std::uint16_t port) {
  auto exe = executable_path();
  if (!exe) return std::unexpected(exe.error());
  if (!exe->has_parent_path()) return std::unexpected(std::string("нет каталога exe"));
  auto context = std::make_shared<CoreContext>();
  context->php = exe->parent_path() / "php";
  context->app_dir = app.resource_dir() / "app";
  context->data_dir = data_dir;
  context->shell_token = new_shell_token();
  context->port = port;
  return context;
}

}  // namespace

std::expected<std::uint16_t, std::string> pick_free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(util::os_error_text(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  std::expected<std::uint16_t, std::string> result;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    result = std::unexpected(util::os_error_text(errno));
  else
    result = ntohs(address.sin_port);
  ::close(fd);
  return result;
}

std::string new_shell_token() {
  std::array<unsigned char, 24> bytes{};
  if (::getentropy(bytes.data(), bytes.size()) != 0) return {};
  std::string token;
  token.reserve(bytes.size() * 2);
  static constexpr char HEX[] = "0123456789abcdef";
  for (unsigned char b : bytes) {
    token += HEX[b >> 4];
    token += HEX[b & 0x0f];
  }
  return token;
}

std::expected<void, std::string> setup_app(platform::App& app) {
  const auto override_dir = data_dir_override();
  const bool test_run = override_dir.has_value();

  auto port = pick_free_port();
  if (!port) return std::unexpected(port.error());
  app.add_capability(config::bridge_capability(*port));

  auto data_dir = settle_data_dir(app, override_dir);
  if (!data_dir) return std::unexpected(data_dir.error());
  if (auto refused = refuse_by_name(*data_dir); !refused) return refused;
  std::error_code ec;
  std::filesystem::create_directories(*data_dir / "log", ec);
  if (ec) return std::unexpected(util::os_error_text(ec.value()));
  if (auto refused = refuse_by_location(*data_dir); !refused) return refused;

  platform::WindowAttributes attributes;
  attributes.label = "main";
  attributes.url = "index.html";
  attributes.title = "Brevanto";
  attributes.width = 1280;
  attributes.height = 860;
  attributes.min_width = 880;
  attributes.min_height = 560;
  attributes.ephemeral_data = test_run;
  auto window = app.create_window(std::move(attributes));
  if (!window) return std::unexpected(window.error());
  const bool hidden = false;
  (void)(*window)->show();

  install_panic_hook(*data_dir / "crash.flag");

  auto core = build_core_context(app, *data_dir, *port);
  if (!core) return std::unexpected(core.error());
  write_log_line(*data_dir, "start " + app.config().version + " port=" + std::to_string(*port) +
                                " app=" + (*core)->app_dir.string() + " relay=false proxy=false test=" +
                                (test_run ? "true" : "false") + " hidden=" + (hidden ? "true" : "false"));

  std::shared_ptr<AppState> state;
  {
    std::lock_guard lock(EARLY_ROUTE.mutex);
    auto early = std::exchange(EARLY_ROUTE.route, std::nullopt);
    state = std::make_shared<AppState>(app, *data_dir / "app-prefs.json",
                                       prefs::load_prefs(*data_dir / "app-prefs.json"), *core);
    state->pending_route = early;
    state->test_run = test_run;
    state->window_shown = !hidden;
  }
  app.set_managed_state(state);
  return {};
}

}  // namespace shell::main
