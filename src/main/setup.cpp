/*
 * Builds the application's state at start-up and starts its background work. setup_app picks a
 * loopback port, resolves and checks the data directory, restores and loads preferences, creates
 * the main window, installs the crash marker and builds the core context. It then builds the
 * shared AppState and stores it on the app while holding the early-route lock. After that it
 * registers intents, loads texts, hooks the system quit, builds the menus and tray, connects the
 * event handlers and starts the updates and the start-up thread. A failing step returns its error
 * text and ends the setup there, while steps already taken stay in effect.
 */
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
#include <thread>

#include "config/permissions.h"
#include "i18n/dictionaries.h"
#include "i18n/language.h"
#include "intents/register.h"
#include "log/log.h"
#include "main/app_services.h"
#include "main/crash_marker.h"
#include "main/entry.h"
#include "main/menu_events.h"
#include "main/quit.h"
#include "main/startup.h"
#include "prefs/prefs_json.h"
#include "prefs/prefs_store.h"
#include "resources/system_json_writer.h"
#include "state/app_state.h"
#include "state/statics.h"
#include "ui/app_menu.h"
#include "ui/main_window.h"
#include "ui/notices.h"
#include "ui/route.h"
#include "ui/tray.h"
#include "ui/window_control.h"
#include "updates/update_loop.h"
#include "util/dir_io.h"
#include "util/file_io.h"
#include "util/os_error.h"
#include "util/text.h"

namespace shell::main {
namespace fs = std::filesystem;

namespace {

// The last named component: empty parts and "." are skipped ("x/Brevanto/." names Brevanto); a path that ends
// in ".." or is only a root has none.
std::string last_component(const fs::path& path) {
  // Iterating a path yields its root parts and then each element; example: "/a//b/" ends in an
  // empty element, which is skipped, giving "b".
  fs::path last;
  for (const auto& part : path)
    if (!part.empty() && part != ".") last = part;
  if (last.empty() || last == ".." || last.has_root_directory()) return {};
  return last.string();
}

// The stand-alone core's folder must never become the shell's data directory.
std::expected<void, std::string> refuse_by_name(const fs::path& data_dir) {
  std::string last = last_component(data_dir);
  // Lowered in ASCII only, so any letter case of the refused name is refused.
  std::ranges::transform(last, last.begin(), [](unsigned char c) { return std::tolower(c); });
  if (last == "brevanto")
    return std::unexpected("отказ: " + data_dir.string() + " совпадает с каталогом установки launchd");
  return {};
}

// Refuses only when both paths resolve and name the same folder; a missing HOME, or either path
// failing to resolve, lets the setup go on. canonical follows symlinks, so a link to that folder
// is refused too.
std::expected<void, std::string> refuse_by_location(const fs::path& data_dir) {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return {};
  std::error_code ec_data, ec_home;
  const auto canonical_data = fs::canonical(data_dir, ec_data);
  const auto canonical_home = fs::canonical(fs::path(home) / "Library/Application Support/brevanto", ec_home);
  if (ec_data || ec_home || canonical_data != canonical_home) return {};
  return std::unexpected("отказ: " + canonical_data.string() + " — каталог установки launchd");
}

std::expected<fs::path, std::string> executable_path() {
  std::error_code ec;
  // Reads the kernel's link to the running executable.
  auto path = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(util::os_error_text(ec.value()));
  return path;
}

// A restored preferences file replaces the current one when it parses; otherwise it is deleted.
void restore_prefs(const fs::path& data_dir) {
  const auto restored = data_dir / "app-prefs.restored.json";
  std::error_code ec;
  if (!fs::exists(restored, ec)) return;
  const auto text = util::read_whole_file(restored);
  // A restored file that cannot be read, is not UTF-8, fails to parse or cannot be renamed is
  // removed below, so it is not tried again at the next start.
  if (text && util::is_valid_utf8(*text) && prefs::parse_prefs_file(*text)) {
    // rename replaces the current preferences file in one step.
    fs::rename(restored, data_dir / "app-prefs.json", ec);
    if (!ec) return;
  }
  fs::remove(restored, ec);
}

// Fails the same way getentropy reports a failure, with -1.
int failing_entropy(void*, std::size_t) { return -1; }

// Test hook: a test run may ask for a random source that fails.
EntropySource entropy_source(bool test_run) {
  const char* fail = std::getenv("BREVANTO_DESKTOP_TEST_NO_ENTROPY");
  // Only a test run, meaning the data-dir override is set, with this variable set and not empty
  // gets the failing source.
  return test_run && fail != nullptr && *fail != '\0' ? failing_entropy : ::getentropy;
}

std::expected<std::shared_ptr<state::CoreContext>, std::string> build_core_context(platform::App& app,
                                                                                   const fs::path& data_dir,
                                                                                   std::uint16_t port,
                                                                                   bool test_run) {
  auto exe = executable_path();
  if (!exe) return std::unexpected(exe.error());
  if (!exe->has_parent_path()) return std::unexpected(std::string("нет каталога exe"));
  auto context = std::make_shared<state::CoreContext>();
  // The php binary is expected beside the executable.
  context->php = exe->parent_path() / "php";
  context->app_dir = app.resource_dir() / "app";
  context->data_dir = data_dir;
  // A failing entropy source leaves the token empty; the context is built anyway.
  context->shell_token = new_shell_token(entropy_source(test_run));
  context->port = port;
  return context;
}

void register_login_item(state::AppState& state) {
  const auto& data_dir = state.core->data_dir;
  const auto exe = executable_path();
  // An executable that cannot be located counts as not permanent.
  if (!exe || !is_permanent_location(*exe)) {
    log::write_log_line(data_dir, "autostart: запущено не из постоянного места, путь не трогаю");
    return;
  }
  if (auto enabled = state.app.set_login_item(true); !enabled)
    log::write_log_line(data_dir, "autostart: " + enabled.error());
}

void load_texts(const state::CoreContext& core, const prefs::Settings& settings) {
  i18n::load_dictionaries(core.app_dir);
  // A language saved in the settings wins; otherwise the system language is used after
  // normalization.
  i18n::set_language(!settings.lang.empty() ? settings.lang
                                            : i18n::normalize_language(i18n::system_language()));
}

}  // namespace

std::expected<std::uint16_t, std::string> pick_free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(util::os_error_text(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  std::expected<std::uint16_t, std::string> result;
  // errno is read right after the failing call, before close could change it.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    result = std::unexpected(util::os_error_text(errno));
  else
    result = ntohs(address.sin_port);
  ::close(fd);
  return result;
}

// 24 random bytes give 48 lowercase hex digits, high nibble first; example: byte 0x3c gives "3c".
// A failing source gives an empty string, never a partial token.
std::string new_shell_token(EntropySource source) {
  std::array<unsigned char, 24> bytes{};
  if (source(bytes.data(), bytes.size()) != 0) return {};
  static constexpr char HEX[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += HEX[b >> 4];
    token += HEX[b & 0x0f];
  }
  return token;
}

std::optional<std::string> startup_route(std::optional<std::string> early_route, const fs::path& data_dir) {
  // A route kept from an early link wins and leaves the restart file untouched.
  if (early_route) return early_route;
  const auto path = data_dir / "open-after-restart.txt";
  const auto text = util::read_whole_file(path);
  std::error_code ec;
  // The file is deleted whatever it held, so it is used at most once; a file that cannot be read
  // or is not UTF-8 gives none.
  fs::remove(path, ec);
  if (!text || !util::is_valid_utf8(*text)) return std::nullopt;
  return ui::sanitize_route(util::trim_unicode_whitespace(*text));
}

bool is_permanent_location(const fs::path& executable) {
  const std::string text = executable.string();
  // Paths under /Volumes/ or containing /AppTranslocation/ count as temporary; any other path
  // counts as permanent.
  return !text.starts_with("/Volumes/") && text.find("/AppTranslocation/") == std::string::npos;
}

std::expected<void, std::string> setup_app(platform::App& app) {
  const auto override_dir = data_dir_override();
  // A run is a test run exactly when the data-dir override is set.
  const bool test_run = override_dir.has_value();

  // The port comes first because the bridge capability, the main window and the core context all
  // take it.
  auto port = pick_free_port();
  if (!port) return std::unexpected(port.error());
  app.add_capability(config::bridge_capability(*port));

  auto data_dir = override_dir ? std::expected<fs::path, std::string>(*override_dir) : app.app_data_dir();
  if (!data_dir) return std::unexpected(data_dir.error());
  // The name is checked before any directory is created.
  if (auto refused = refuse_by_name(*data_dir); !refused) return refused;
  // Private to the user: the log, the preferences and the children's record are nobody else's business.
  if (auto made = util::create_private_directories(*data_dir / "log"); !made)
    return std::unexpected(made.error());
  std::error_code ec;
  // The location check runs after the directory exists, because canonical fails on a missing path
  // and a failure lets the setup go on.
  if (auto refused = refuse_by_location(*data_dir); !refused) return refused;
  // Read before anything could create the database; an error from exists counts as missing.
  const bool db_missing = !fs::exists(*data_dir / "brevanto.sqlite", ec);

  // Runs before loading, so a restored file that parses is the one that gets loaded.
  restore_prefs(*data_dir);
  const auto prefs_path = *data_dir / "app-prefs.json";
  auto prefs_file = prefs::load_prefs(prefs_path);
  const auto settings = prefs_file.settings;

  auto window = ui::create_main_window(app, settings, *port, test_run);
  if (!window) return std::unexpected(window.error());
  const bool hidden = ui::starts_hidden(app.launch_args(), *data_dir);
  if (!hidden) (void)(*window)->show();

  const auto crash_flag = *data_dir / "crash.flag";
  // Installed once the data directory exists, so the marker can be written from here on.
  install_panic_hook(crash_flag);

  auto core = build_core_context(app, *data_dir, *port, test_run);
  if (!core) return std::unexpected(core.error());
  log::write_log_line(*data_dir, "start " + app.config().version + " port=" + std::to_string(*port) +
                                     " app=" + (*core)->app_dir.string() +
                                     " relay=false proxy=false test=" + (test_run ? "true" : "false") +
                                     " hidden=" + (hidden ? "true" : "false"));

  std::shared_ptr<state::AppState> state;
  {
    // Held until the state is stored, so a link arriving meanwhile either lands in EARLY_ROUTE before the
    // take or finds the state after it.
    std::lock_guard lock(state::EARLY_ROUTE.mutex);
    auto route = startup_route(std::exchange(state::EARLY_ROUTE.route, std::nullopt), *data_dir);
    state = std::make_shared<state::AppState>(app, prefs_path, std::move(prefs_file), *core);
    state->pending_route = std::move(route);
    state->test_run = test_run;
    state->window_shown = !hidden;
    // The services are made from the finished state, so they come after the fields above are set.
    state->set_services(make_app_services(state));
    app.set_managed_state(state);
  }
  // The lambda holds its own shared pointer to the core, so it stays valid independently of the
  // state.
  app.set_page_server_run([core = state->core] { return core->page_server_run.load(); });

  // Never registered in a test run.
  if (!test_run && settings.autostart) register_login_item(*state);
  intents::register_intents(state);
  {
    // The snapshot is taken before page_mutex is locked.
    const auto skipped = prefs::prefs_file_snapshot(state->prefs).skipped_version;
    std::lock_guard lock(state->update.page_mutex);
    state->update.page.skipped = skipped;
  }
  load_texts(*state->core, settings);
  // A failed intercept is only logged; the setup goes on.
  if (!intercept_system_quit(app))
    log::write_log_line(*data_dir, "quit: не удалось перехватить выход по просьбе системы");

  resources::start_system_json_writer(state, util::real_clock());
  if (auto menu = ui::build_app_menu(app); !menu) return std::unexpected(menu.error());
  auto tray = ui::build_tray(*state);
  if (!tray) return std::unexpected(tray.error());
  {
    // Stored before the handlers below are connected, so a menu or icon event finds the tray.
    std::lock_guard lock(state->tray_mutex);
    state->tray = *tray;
  }
  app.set_menu_handler(on_menu_event);
  app.set_tray_handler(on_tray_icon_event);
  app.set_notification_click_handler(ui::on_notification_click);
  ui::start_notification_cleanup(*state);

  updates::start_updates(state);
  // The start-up thread gets the crash marker path, db_missing and hidden along with the state; it
  // is detached and setup returns at once.
  std::thread(boot_startup_thread,
              StartupArgs{crash_flag, state, *core, db_missing, hidden, util::real_clock()})
      .detach();
  return {};
}

}  // namespace shell::main
