#include "platform/app_base.h"

#include <atomic>
#include <exception>
#include <iostream>

#include "platform/permission_check.h"

namespace shell::platform {

std::expected<void, std::string> AppBase::on_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return {};
  }
  if (!post_to_main(std::move(fn))) return std::unexpected("the event loop has ended");
  return {};
}

void AppBase::set_run_event_handler(RunEventHandler handler) {
  std::lock_guard lock(handlers_mutex_);
  handlers_.run_event = std::move(handler);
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
  stop_loop();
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
