#include "platform/app_base.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "platform/menu_json.h"
#include "platform/open_target.h"
#include "platform/page_url.h"
#include "platform/permission_check.h"
#include "platform/tray_base.h"
#include "util/timing.h"

namespace shell::platform {
namespace {

const char* kind_name(DialogKind kind) {
  switch (kind) {
    case DialogKind::info:
      return "info";
    case DialogKind::warning:
      return "warning";
    case DialogKind::error:
      return "error";
  }
  return "info";
}

nlohmann::json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}  // namespace

AppBase::AppBase(Launch launch)
    : services_(std::move(launch.services)),
      config_(std::move(launch.config)),
      environment_(std::move(launch.environment)),
      system_(std::move(launch.system)),
      make_updater_(std::move(launch.make_updater)),
      trace_(environment_.trace_file) {}

AppBase::~AppBase() = default;

void AppBase::run(RunEventHandler handler) {
  {
    std::lock_guard lock(handlers_mutex_);
    handlers_.run_event = std::move(handler);
  }
  if (!environment_.control_socket.empty()) {
    auto controls = do_serve_controls(environment_.control_socket);
    if (controls)
      controls_ = std::move(*controls);
    else
      std::cerr << "control socket: " << controls.error() << std::endl;
  }
  // Setup runs first, before anything queued so far; then the loop takes the queue in order.
  do_run_loop([this] {
    // Links a launch hands over arrive before setup, the way a launch by app link delivers them.
    if (!environment_.early_urls.empty()) {
      RunEvent opened{.kind = RunEventKind::opened, .urls = environment_.early_urls};
      deliver_run_event(opened);
    }
    run_setup();
  });
  finish();
}

void AppBase::finish() {
  do_stop_loop();
  RunEvent event{.kind = RunEventKind::exit};
  deliver_run_event(event);
  save_window_state();
  if (controls_) controls_->drain(util::scaled(util::CONTROL_DRAIN_WAIT));
  do_before_end();
  system_->end_process(exit_code_, restart_, trace_, environment_, config_.url_schemes, [this] {
    controls_.reset();
    do_before_exec();
  });
  std::abort();  // not reached: the process has ended
}

std::expected<std::filesystem::path, std::string> AppBase::app_data_dir() const {
  return system_->app_data_dir(config_);
}

std::filesystem::path AppBase::window_state_file() const {
  if (services_.window_state_file) return *services_.window_state_file;
  auto data = app_data_dir();
  return data ? *data / ".window-state.json" : std::filesystem::path();
}

WindowGeometry AppBase::initial_geometry_of(const WindowAttributes& attributes) const {
  return initial_geometry(window_state_file(), attributes);
}

void AppBase::save_window_state() {
  const auto file = window_state_file();
  if (file.empty()) return;
  std::map<std::string, WindowGeometry> geometries;
  for (const auto& [label, window] : windows()) geometries[label] = do_window_geometry(*window);
  if (!geometries.empty()) save_window_geometries(file, geometries);
}

std::expected<void, std::string> AppBase::set_login_item(bool enabled) {
  auto result = system_->set_login_item(config_, environment_.executable, services_.login_item_args, enabled);
  if (result) trace_.record("login_item", {{"enabled", enabled}});
  return result;
}

std::expected<bool, std::string> AppBase::login_item_enabled() const {
  return system_->login_item_enabled(config_);
}

std::expected<void, std::string> AppBase::open(const std::string& target) {
  if (auto checked = check_open_target(target); !checked) return checked;
  if (!do_may_open(target)) return std::unexpected("refusing to open \"" + target + "\"");
  trace_.record("open", {{"target", target}});
  return do_open(target);
}

std::expected<std::unique_ptr<Updater>, std::string> AppBase::create_updater() {
  if (!make_updater_) return std::unexpected(std::string("this build has no updater client"));
  return make_updater_(config_, executable_dir());
}

std::expected<std::shared_ptr<Window>, std::string> AppBase::create_window(WindowAttributes attributes) {
  if (attributes.label.empty()) return std::unexpected("a window needs a label");
  const std::string url = resolve_page_url(attributes.url, {});
  if (url.empty()) return std::unexpected("invalid window url: " + attributes.url);
  return do_create_window(std::move(attributes), url);
}

std::expected<void, std::string> AppBase::add_window(std::shared_ptr<Window> window,
                                                     const nlohmann::json& fields) {
  if (auto added = register_window(std::move(window)); !added) return added;
  trace_.record("window.create", fields);
  return {};
}

void AppBase::emit(const std::string& event, const nlohmann::json& payload) {
  trace_.record("page.event", {{"event", event}, {"payload", payload}});
  do_emit(event, payload);
}

void AppBase::set_menu(std::vector<MenuItem> menu) {
  on_main([this, menu = std::move(menu)] {
    {
      std::lock_guard lock(model_mutex_);
      menu_ = menu;
    }
    trace_.record("menu.set", {{"tree", menu_json(menu)}});
    do_show_menu();
  });
}

void AppBase::set_menu_item_enabled(const std::string& id, bool enabled) {
  on_main([this, id, enabled] {
    {
      std::lock_guard lock(model_mutex_);
      MenuItem* item = find_menu_item(menu_, id);
      if (item == nullptr) return;
      item->enabled = enabled;
      trace_.record("menu.item", {{"id", id}, {"text", item->text}, {"enabled", enabled}});
    }
    do_show_menu();
  });
}

void AppBase::set_menu_item_text(const std::string& id, const std::string& text) {
  on_main([this, id, text] {
    {
      std::lock_guard lock(model_mutex_);
      MenuItem* item = find_menu_item(menu_, id);
      if (item == nullptr) return;
      item->text = text;
      trace_.record("menu.item", {{"id", id}, {"text", text}, {"enabled", item->enabled}});
    }
    do_show_menu();
  });
}

std::vector<MenuItem> AppBase::menu_items() const {
  std::lock_guard lock(model_mutex_);
  return menu_;
}

std::expected<std::shared_ptr<Tray>, std::string> AppBase::create_tray(const std::string& id,
                                                                       const Image& icon,
                                                                       const std::string& tooltip,
                                                                       std::vector<MenuItem> items) {
  if (has_tray()) return std::unexpected("a tray icon exists");
  nlohmann::json fields = {
      {"id", id}, {"tooltip", tooltip}, {"icon", image_json(icon)}, {"items", menu_json(items)}};
  auto made = do_create_tray(id, icon, tooltip, std::move(items));
  if (!made) return std::unexpected(made.error());
  {
    std::lock_guard lock(model_mutex_);
    if (tray_) return std::unexpected("a tray icon exists");
    tray_ = *made;
  }
  trace_.record("tray.create", fields);
  return std::shared_ptr<Tray>(*made);
}

std::shared_ptr<TrayBase> AppBase::tray() const {
  std::lock_guard lock(model_mutex_);
  return tray_;
}

bool AppBase::has_tray() const { return tray() != nullptr; }

void AppBase::set_dock_badge(std::optional<std::string> text) {
  on_main([this, text] {
    {
      std::lock_guard lock(model_mutex_);
      dock_badge_ = text;
    }
    trace_.record("dock.badge", {{"text", text_or_null(text)}});
    do_set_dock_badge(text);
  });
}

void AppBase::set_dock_icon(std::optional<Image> icon) {
  on_main([this, icon] {
    trace_.record("dock.icon", {{"icon", icon ? image_json(*icon) : nlohmann::json(nullptr)}});
    do_set_dock_icon(icon);
  });
}

std::optional<std::size_t> AppBase::message_dialog(const MessageDialog& dialog) {
  std::optional<std::optional<std::size_t>> preset;
  {
    std::lock_guard lock(model_mutex_);
    if (!message_answers_.empty()) {
      preset = message_answers_.front();
      message_answers_.pop_front();
    }
  }
  std::optional<std::size_t> answer;
  if (preset) {
    answer = *preset;
    // No custom labels: the dialog's own OK button is its one button.
    if (answer && *answer >= std::max<std::size_t>(dialog.buttons.size(), 1)) answer.reset();
  } else {
    answer = do_message_dialog(dialog);
  }
  trace_.record("dialog.message", {{"title", dialog.title},
                                   {"text", dialog.text},
                                   {"kind", kind_name(dialog.kind)},
                                   {"buttons", dialog.buttons},
                                   {"answer", answer ? nlohmann::json(*answer) : nlohmann::json(nullptr)}});
  return answer;
}

std::optional<std::filesystem::path> AppBase::pick_dialog(const PickDialog& dialog) {
  std::optional<std::optional<std::string>> preset;
  {
    std::lock_guard lock(model_mutex_);
    if (!pick_answers_.empty()) {
      preset = pick_answers_.front();
      pick_answers_.pop_front();
    }
  }
  std::optional<std::filesystem::path> answer;
  if (preset) {
    if (*preset) answer = std::filesystem::path(**preset);
  } else {
    answer = do_pick_dialog(dialog);
  }
  trace_.record("dialog.pick", {{"title", dialog.title},
                                {"folder", dialog.folder},
                                {"extensions", dialog.extensions},
                                {"filter", dialog.filter_name},
                                {"start_dir", dialog.start_dir ? nlohmann::json(dialog.start_dir->string())
                                                               : nlohmann::json(nullptr)},
                                {"answer", answer ? nlohmann::json(answer->string()) : nlohmann::json(nullptr)}});
  return answer;
}

void AppBase::preset_dialog_answers(std::vector<std::optional<std::size_t>> messages,
                                    std::vector<std::optional<std::string>> picks) {
  std::lock_guard lock(model_mutex_);
  message_answers_.insert(message_answers_.end(), messages.begin(), messages.end());
  pick_answers_.insert(pick_answers_.end(), picks.begin(), picks.end());
}

std::expected<std::string, std::string> AppBase::notify(const Notification& notification) {
  auto id = do_notify(notification);
  if (!id) return id;
  {
    std::lock_guard lock(model_mutex_);
    last_notification_ = *id;
  }
  trace_.record("notify.deliver", {{"id", *id}, {"title", notification.title}, {"body", notification.body}});
  return id;
}

void AppBase::clear_delivered_notifications() {
  trace_.record("notify.clear", nlohmann::json::object());
  do_clear_notifications();
}

std::string AppBase::last_notification() const {
  std::lock_guard lock(model_mutex_);
  return last_notification_;
}

std::expected<void, std::string> AppBase::click_menu_item(const std::string& id) {
  std::optional<bool> enabled;
  std::string role;
  std::shared_ptr<TrayBase> tray;
  {
    std::lock_guard lock(model_mutex_);
    if (MenuItem* item = find_menu_item(menu_, id)) {
      enabled = item->enabled;
      if (item->kind == MenuItemKind::predefined) role = item->role;
    }
    tray = tray_;
  }
  if (!enabled && tray) enabled = tray->item_enabled(id);
  if (!enabled) return std::unexpected("no menu item " + id);
  // A disabled item cannot be clicked.
  if (!*enabled) return std::unexpected("menu item " + id + " is disabled");
  if (role == "quit") {
    answer_terminate_request();
    return {};
  }
  if (!role.empty()) return {};
  deliver_menu_click(id);
  return {};
}

nlohmann::json AppBase::menu_state() const { return menu_json(menu_items()); }

nlohmann::json AppBase::dock_state() const {
  std::lock_guard lock(model_mutex_);
  return {{"badge", text_or_null(dock_badge_)}};
}

nlohmann::json AppBase::tray_state() const {
  const auto made = tray();
  return made ? made->state_json() : nlohmann::json(nullptr);
}

void AppBase::start_single_instance() {
  system_->serve_second_launches([this](LaterLaunch launch) {
    // On the main thread, so a launch never interleaves with setup.
    return post_to_main([this, launch = std::move(launch)] { do_second_launch(launch); });
  });
}

void AppBase::do_second_launch(const LaterLaunch& launch) { deliver_second_instance(launch.args, launch.cwd); }

std::expected<void, std::string> AppBase::on_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return {};
  }
  if (!post_to_main(std::move(fn))) return std::unexpected("the event loop has ended");
  return {};
}

void AppBase::run_setup() {
  if (auto setup = handler(&Handlers::setup)) {
    if (auto result = setup(*this); !result) {
      std::cerr << "Failed to setup app: " << result.error() << std::endl;
      // A failed setup is fatal, the way a panic is: the fatal-error hook sees it.
      std::terminate();
    }
  }
  RunEvent ready{.kind = RunEventKind::ready};
  deliver_run_event(ready);
}

bool AppBase::deliver_run_event(RunEvent& event) {
  auto prevented = std::make_shared<bool>(false);
  if (event.kind == RunEventKind::exit_requested) event.prevent_exit = [prevented] { *prevented = true; };
  if (auto run_event = handler(&Handlers::run_event)) run_event(*this, event);
  return *prevented;
}

void AppBase::exit(int code) {
  post_to_main([this, code] { request_exit(code, false); });
}

void AppBase::restart() {
  post_to_main([this] { request_exit(0, true); });
}

void AppBase::request_exit(std::optional<int> code, bool restart) {
  RunEvent event{.kind = RunEventKind::exit_requested, .exit_code = code};
  if (deliver_run_event(event)) return;
  restart_ = restart_ || restart;
  end_loop(code.value_or(0));
}

void AppBase::end_loop(int code) {
  exit_code_ = code;
  do_stop_loop();
}

std::string AppBase::answer_terminate_request() {
  if (loop_ended()) return "now";
  if (auto terminate = handler(&Handlers::terminate)) {
    if (terminate()) {
      end_loop(0);
      return "now";
    }
    terminate_pending_ = true;
    return "later";
  }
  RunEvent event{.kind = RunEventKind::exit_requested};
  if (deliver_run_event(event)) return "later";
  end_loop(0);
  return "now";
}

bool AppBase::intercept_terminate(TerminateHandler handler) {
  std::lock_guard lock(handlers_mutex_);
  handlers_.terminate = std::move(handler);
  return true;
}

void AppBase::reply_terminate() {
  on_main([this] {
    if (!std::exchange(terminate_pending_, false)) return;
    end_loop(0);
  });
}

void AppBase::set_managed_state(std::shared_ptr<void> state) {
  std::lock_guard lock(registry_mutex_);
  managed_state_ = std::move(state);
}

std::shared_ptr<void> AppBase::managed_state() const {
  std::lock_guard lock(registry_mutex_);
  return managed_state_;
}

void AppBase::add_capability(Capability capability) {
  std::lock_guard lock(registry_mutex_);
  capabilities_.push_back(std::move(capability));
}

std::expected<void, std::string> AppBase::register_window(std::shared_ptr<Window> window) {
  const std::string label = window->label();
  std::lock_guard lock(registry_mutex_);
  if (windows_.contains(label)) return std::unexpected("a window labelled " + label + " exists");
  windows_[label] = std::move(window);
  return {};
}

std::shared_ptr<Window> AppBase::window(const std::string& label) const {
  std::lock_guard lock(registry_mutex_);
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::map<std::string, std::shared_ptr<Window>> AppBase::windows() const {
  std::lock_guard lock(registry_mutex_);
  return windows_;
}

void AppBase::post_window_event(std::shared_ptr<Window> window, WindowEventKind kind) {
  post_to_main([this, window = std::move(window), kind] {
    WindowEvent event{.kind = kind};
    if (auto window_event = handler(&Handlers::window_event)) window_event(*this, *window, event);
  });
}

bool AppBase::deliver_close_request(Window& window) {
  bool prevented = false;
  WindowEvent event{.kind = WindowEventKind::close_requested,
                    .prevent_close = [&prevented] { prevented = true; }};
  if (auto window_event = handler(&Handlers::window_event)) window_event(*this, window, event);
  return prevented;
}

void AppBase::deliver_menu_click(const std::string& id) {
  if (auto menu = handler(&Handlers::menu)) menu(*this, id);
}

void AppBase::deliver_tray_event(TrayEventKind kind) {
  if (auto tray = handler(&Handlers::tray)) tray(*this, kind);
}

void AppBase::deliver_notification_click(const std::string& notification_id) {
  if (auto click = handler(&Handlers::notification_click)) click(*this, notification_id);
}

void AppBase::deliver_second_instance(const std::vector<std::string>& args, const std::string& cwd) {
  if (auto second = handler(&Handlers::second_instance)) second(*this, args, cwd);
}

void AppBase::dispatch_page_call(const std::string& command, nlohmann::json args, const std::string& label,
                                 std::optional<std::string> origin, std::function<void(PageReply)> reply) {
  // Only the first answer goes through, so a handler that answered and still said "unknown" changes nothing.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto once = [answered, reply = std::move(reply)](PageReply answer) {
    if (!answered->exchange(true)) reply(std::move(answer));
  };
  const auto found = window(label);
  if (!found) return once(std::unexpected("no window " + label));
  const std::string from = origin ? *origin : found->url();
  std::vector<Capability> capabilities;
  {
    std::lock_guard lock(registry_mutex_);
    capabilities = capabilities_;
  }
  if (!command_allowed(config_.manifests, capabilities, Caller{label, from}, command))
    return once(std::unexpected(command + " not allowed on window \"" + label + "\" at " + from));
  PageCall call{
      .command = command, .args = std::move(args), .window_label = label, .origin_url = from, .reply = once};
  const auto page_command = handler(&Handlers::page_command);
  if (!page_command || !page_command(*this, std::move(call)))
    once(std::unexpected("unknown command " + command));
}

#define SHELL_APP_BASE_SETTER(name, field, type) \
  void AppBase::name(type value) {               \
    std::lock_guard lock(handlers_mutex_);       \
    handlers_.field = std::move(value);          \
  }
SHELL_APP_BASE_SETTER(set_setup_hook, setup, SetupHook)
SHELL_APP_BASE_SETTER(set_page_command_handler, page_command, PageCommandHandler)
SHELL_APP_BASE_SETTER(set_window_event_handler, window_event, WindowEventHandler)
SHELL_APP_BASE_SETTER(set_menu_handler, menu, MenuHandler)
SHELL_APP_BASE_SETTER(set_tray_handler, tray, TrayHandler)
SHELL_APP_BASE_SETTER(set_second_instance_handler, second_instance, SecondInstanceHandler)
SHELL_APP_BASE_SETTER(set_notification_click_handler, notification_click, NotificationClickHandler)
SHELL_APP_BASE_SETTER(set_intent_handler, intent, IntentHandler)
#undef SHELL_APP_BASE_SETTER

}  // namespace shell::platform
