/*
 * Runs the app's lifecycle on top of a backend's `do_*` primitives. `run` stores the run-event
 * handler, opens the optional control socket and gives the loop a first step (early links, then
 * setup and `ready`); when the loop returns, `finish` sends `exit`, saves window geometry, drains
 * the controls and hands the process to `System::end_process`. `exit`, `restart` and the system's
 * terminate request each pass an `exit_requested` event that the handler may prevent before
 * `end_loop` closes dialogs and stops the loop. Handlers are copied out under `handlers_mutex_`
 * before each call, while windows, capabilities, managed state and committed page-server runs
 * share `registry_mutex_`.
 */
#include "platform/app_base.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "platform/open_target.h"
#include "platform/page_url.h"
#include "platform/permission_check.h"
#include "util/timing.h"

namespace shell::platform {

// `trace_` is opened from `environment_.trace_file`, which is valid here because `environment_` is
// declared, and so initialised, before `trace_`.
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
    // Stored under the lock because `handler()` reads the handlers from any thread.
    handlers_.run_event = std::move(handler);
  }
  // An empty socket path means no control socket; a failure to serve is only reported, and the app
  // runs on without one.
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
  // `do_run_loop` returns once the loop has stopped; `finish` never returns.
  finish();
}

void AppBase::finish() {
  // `end_without_display` reaches here without `end_loop`, so the loop is stopped here as well.
  do_stop_loop();
  RunEvent event{.kind = RunEventKind::exit};
  deliver_run_event(event);
  save_window_state();
  if (controls_) controls_->drain(util::scaled(util::CONTROL_DRAIN_WAIT));
  do_before_end();
  // The callback runs just before the process image is replaced on a restart, so the control
  // socket is dropped and `do_before_exec` runs first.
  system_->end_process(exit_code_, restart_, trace_, environment_, config_.url_schemes, [this] {
    controls_.reset();
    do_before_exec();
  });
  // `finish` is `[[noreturn]]`, so `abort` keeps that promise should `end_process` ever return.
  std::abort();  // not reached: the process has ended
}

void AppBase::end_without_display(const std::string& display) {
  RunEvent lost{.kind = RunEventKind::display_lost, .display = display};
  deliver_run_event(lost);
  exit_code_ = 1;
  // Cleared so that a restart asked for earlier does not relaunch after the display is gone.
  restart_ = false;
  finish();
}

std::expected<std::filesystem::path, std::string> AppBase::app_data_dir() const {
  return system_->app_data_dir(config_);
}

std::filesystem::path AppBase::window_state_file() const {
  // A path given in the services wins; otherwise the file sits in the app data directory, and an
  // empty path (no data directory) means nothing is saved.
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
  // `windows()` returns a copy, so each geometry is read without `registry_mutex_` held.
  for (const auto& [label, window] : windows()) geometries[label] = do_window_geometry(*window);
  // With no windows nothing is written, so a file from an earlier run is kept.
  if (!geometries.empty()) save_window_geometries(file, geometries);
}

std::expected<void, std::string> AppBase::set_login_item(bool enabled) {
  auto result = system_->set_login_item(config_, environment_.executable, services_.login_item_args, enabled);
  // Only a change that succeeded is traced.
  if (result) trace_.record("login_item", {{"enabled", enabled}});
  return result;
}

std::expected<bool, std::string> AppBase::login_item_enabled() const {
  return system_->login_item_enabled(config_);
}

std::expected<void, std::string> AppBase::open(const std::string& target) {
  // Order matters: the target's form is checked first, then the backend may refuse it; only a
  // target that passes both is traced and opened.
  if (auto checked = check_open_target(target); !checked) return checked;
  if (!do_may_open(target)) return std::unexpected("refusing to open \"" + target + "\"");
  trace_.record("open", {{"target", target}});
  return do_open(target);
}

std::expected<std::unique_ptr<Updater>, std::string> AppBase::create_updater() {
  // An empty factory marks a build without an updater client.
  if (!make_updater_) return std::unexpected(std::string("this build has no updater client"));
  return make_updater_(config_, executable_dir());
}

std::expected<std::shared_ptr<Window>, std::string> AppBase::create_window(WindowAttributes attributes) {
  if (attributes.label.empty()) return std::unexpected("a window needs a label");
  const std::string url = resolve_page_url(attributes.url, {});
  // An empty result from `resolve_page_url` is how an unusable URL is reported.
  if (url.empty()) return std::unexpected("invalid window url: " + attributes.url);
  return do_create_window(std::move(attributes), url);
}

std::expected<void, std::string> AppBase::add_window(std::shared_ptr<Window> window,
                                                     const nlohmann::json& fields) {
  if (auto added = register_window(std::move(window)); !added) return added;
  // The creation is traced only once the label proved unique.
  trace_.record("window.create", fields);
  return {};
}

void AppBase::start_single_instance() {
  // The callback passes on `post_to_main`'s result, which is false once the loop has ended.
  system_->serve_second_launches([this](LaterLaunch launch) {
    // On the main thread, so a launch never interleaves with setup.
    return post_to_main([this, launch = std::move(launch)] { do_second_launch(launch); });
  });
}

void AppBase::do_second_launch(const LaterLaunch& launch) {
  deliver_second_instance(launch.args, launch.cwd);
}

std::expected<void, std::string> AppBase::on_main(std::function<void()> fn) {
  // On the main thread `fn` runs before `on_main` returns; from any other thread it only runs
  // later, on the loop.
  if (on_main_thread()) {
    fn();
    return {};
  }
  if (!post_to_main(std::move(fn))) return std::unexpected("the event loop has ended");
  return {};
}

void AppBase::run_setup() {
  // Without a setup hook the app goes straight to `ready`.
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
  // Shared so that `prevent_exit` stays valid if the handler keeps it; a call made after the
  // handler returns no longer changes the result. Only `exit_requested` gets a `prevent_exit`, so
  // every other kind returns false.
  auto prevented = std::make_shared<bool>(false);
  if (event.kind == RunEventKind::exit_requested) {
    // Set before the handler runs, so `quit_requested()` is already true inside it.
    quit_requested_.store(true);
    event.prevent_exit = [prevented] { *prevented = true; };
  }
  if (auto run_event = handler(&Handlers::run_event)) run_event(*this, event);
  return *prevented;
}

void AppBase::exit(int code) {
  // Posted to the main loop; once the loop has ended the post fails and the request is dropped.
  post_to_main([this, code] { request_exit(code, false); });
}

void AppBase::restart() {
  post_to_main([this] { request_exit(0, true); });
}

void AppBase::request_exit(std::optional<int> code, bool restart) {
  RunEvent event{.kind = RunEventKind::exit_requested, .exit_code = code};
  if (deliver_run_event(event)) return;
  // `restart_` only ever turns on here, so a plain exit that follows an unprevented restart
  // request still restarts.
  restart_ = restart_ || restart;
  // A request without a code ends with status 0.
  end_loop(code.value_or(0));
}

void AppBase::end_loop(int code) {
  exit_code_ = code;
  // A dialog runs its own loop inside the main one, which would go on until the dialog is answered.
  close_dialogs();
  do_stop_loop();
}

void AppBase::close_dialogs() {
  // Set before the dialogs close, so `dialogs_closed()` is true even while `do_close_dialogs`
  // still waits in the queue.
  dialogs_closed_.store(true);
  (void)on_main([this] { do_close_dialogs(); });
}

// Example: a terminate handler that returns false gives "later" and sets `terminate_pending_`, and
// the loop then ends only on `reply_terminate`. Without a terminate handler, the run-event handler
// may prevent the exit instead.
std::string AppBase::answer_terminate_request() {
  quit_requested_.store(true);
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
    // The flag is cleared here, so only the first reply after a "later" ends the loop; a reply
    // with nothing pending does nothing.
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

bool AppBase::loopback_listener_is_own(std::uint16_t port) const {
  return system_->loopback_listener_is_own(port);
}

ListenerOwner AppBase::loopback_listener(std::uint16_t port) const {
  return system_->loopback_listener(port);
}

void AppBase::set_page_server_run(std::function<std::uint64_t()> current) {
  std::lock_guard lock(registry_mutex_);
  page_server_run_ = std::move(current);
}

void AppBase::page_committed(const std::string& label, const std::string& url) {
  {
    std::lock_guard lock(registry_mutex_);
    // Any other load erases the label's entry, so a window that left a loopback page keeps no
    // stale run.
    if (page_server_run_ && loopback_origin_port(url))
      committed_runs_[label] = page_server_run_();
    else
      committed_runs_.erase(label);
  }
  // A window that is no longer registered gets no event.
  if (auto committed = window(label))
    post_window_event(std::move(committed), WindowEventKind::committed, url);
}

std::optional<std::string> AppBase::page_server_refusal(const std::string& label, std::uint16_t port) const {
  switch (loopback_listener(port)) {
    case ListenerOwner::nobody:
      return "nothing listens on its port";
    case ListenerOwner::another_user:
      return "its port's listener is not this user's";
    case ListenerOwner::this_user:
      break;
  }
  std::lock_guard lock(registry_mutex_);
  // A window that shows no page of a loopback origin has none whose rights could have ended.
  const auto committed = committed_runs_.find(label);
  // No run source, or no loopback page committed in this window: nothing to refuse.
  if (!page_server_run_ || committed == committed_runs_.end()) return std::nullopt;
  const std::uint64_t now = page_server_run_();
  // Example: a page committed under run 3 is refused once the source reports 4; a current run of 0
  // never matches.
  if (now != 0 && committed->second == now) return std::nullopt;
  return "its page was loaded from a page server that has ended";
}

void AppBase::add_capability(Capability capability) {
  std::lock_guard lock(registry_mutex_);
  capabilities_.push_back(std::move(capability));
}

std::expected<void, std::string> AppBase::register_window(std::shared_ptr<Window> window) {
  // The label is read before taking the lock.
  const std::string label = window->label();
  std::lock_guard lock(registry_mutex_);
  // A duplicate label is refused and the registered window stays.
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

void AppBase::post_window_event(std::shared_ptr<Window> window, WindowEventKind kind, std::string url) {
  post_to_main([this, window = std::move(window), kind, url = std::move(url)] {
    WindowEvent event{.kind = kind, .url = url};
    if (auto window_event = handler(&Handlers::window_event)) window_event(*this, *window, event);
  });
}

bool AppBase::deliver_close_request(Window& window) {
  // Captured by reference, so `prevent_close` counts only while the handler runs.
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
  // `reply` moves into the wrapper; every path below answers through `once`.
  auto once = [answered, reply = std::move(reply)](PageReply answer) {
    if (!answered->exchange(true)) reply(std::move(answer));
  };
  const auto found = window(label);
  if (!found) return once(std::unexpected("no window " + label));
  // `origin` overrides the window's current URL as the caller's address.
  const std::string from = origin ? *origin : found->url();
  std::vector<Capability> capabilities;
  {
    std::lock_guard lock(registry_mutex_);
    // Copied under the lock so the capability check runs without `registry_mutex_` held.
    capabilities = capabilities_;
  }
  if (!command_allowed(config_.manifests, capabilities, Caller{label, from}, command))
    return once(std::unexpected(command + " not allowed on window \"" + label + "\" at " + from));
  // Whoever listens on a loopback port now serves its origin's pages: only this user's listener is trusted,
  // and only for a page that the page server now listening served.
  if (const auto port = loopback_origin_port(from))
    if (const auto refusal = page_server_refusal(label, *port))
      return once(std::unexpected(command + " not allowed at " + from + ": " + *refusal));
  PageCall call{
      .command = command, .args = std::move(args), .window_label = label, .origin_url = from, .reply = once};
  const auto page_command = handler(&Handlers::page_command);
  // No handler, or a handler that returns false, answers "unknown command"; if the handler already
  // replied, `once` drops that answer.
  if (!page_command || !page_command(*this, std::move(call)))
    once(std::unexpected("unknown command " + command));
}

// Each setter swaps one field of `handlers_` under `handlers_mutex_`, just like `run` and
// `intercept_terminate`.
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
