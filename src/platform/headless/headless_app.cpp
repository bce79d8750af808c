#include "platform/headless/headless_app.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>

#include "platform/headless/control_server.h"
#include "platform/headless/headless_tray.h"
#include "platform/headless/headless_window.h"
#include "platform/headless/terminate_signals.h"
#include "platform/linux/launch_args.h"
#include "platform/linux/paths.h"
#include "util/timing.h"

namespace shell::platform::headless {

HeadlessApp::HeadlessApp(Services services, AppConfig config, HeadlessEnvironment environment)
    : services_(std::move(services)),
      config_(std::move(config)),
      environment_(std::move(environment)),
      trace_(environment_.trace_file) {}

HeadlessApp::~HeadlessApp() = default;

bool HeadlessApp::post_to_main(std::function<void()> fn) { return loop_.post(std::move(fn)); }

bool HeadlessApp::on_main_thread() const { return loop_.on_loop_thread(); }

std::expected<void, std::string> HeadlessApp::on_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return {};
  }
  if (!loop_.post(std::move(fn))) return std::unexpected("the event loop has ended");
  return {};
}

void HeadlessApp::run(RunEventHandler handler) {
  {
    std::lock_guard lock(handlers_mutex_);
    handlers_.run_event = std::move(handler);
  }
  if (!environment_.control_socket.empty()) {
    auto server = ControlServer::start(environment_.control_socket,
                                       [this](const std::string& line) { return handle_control_line(line); });
    if (server)
      control_ = std::move(*server);
    else
      std::cerr << "control socket: " << server.error() << std::endl;
  }
  signals_ = TerminateSignals::install([this] { loop_.post([this] { answer_terminate_request(); }); });
  // Setup runs first, before anything queued so far; then the loop takes the queue in order.
  loop_.run([this] {
    // Links a launch hands over arrive before setup, the way a launch by app link delivers them.
    if (!environment_.early_urls.empty()) {
      RunEvent opened{.kind = RunEventKind::opened, .urls = environment_.early_urls};
      deliver_run_event(opened);
    }
    run_setup();
  });
  finish();
}

void HeadlessApp::run_setup() {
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

bool HeadlessApp::deliver_run_event(RunEvent& event) {
  auto prevented = std::make_shared<bool>(false);
  if (event.kind == RunEventKind::exit_requested) event.prevent_exit = [prevented] { *prevented = true; };
  if (auto run_event = handler(&Handlers::run_event)) run_event(*this, event);
  return *prevented;
}

void HeadlessApp::exit(int code) {
  loop_.post([this, code] { request_exit(code, false); });
}

void HeadlessApp::restart() {
  loop_.post([this] { request_exit(0, true); });
}

void HeadlessApp::request_exit(std::optional<int> code, bool restart) {
  RunEvent event{.kind = RunEventKind::exit_requested, .exit_code = code};
  if (deliver_run_event(event)) return;
  restart_ = restart_ || restart;
  end_loop(code.value_or(0));
}

void HeadlessApp::end_loop(int code) {
  exit_code_ = code;
  loop_.stop();
}

std::string HeadlessApp::answer_terminate_request() {
  if (loop_.stopped()) return "now";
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

bool HeadlessApp::intercept_terminate(TerminateHandler handler) {
  std::lock_guard lock(handlers_mutex_);
  handlers_.terminate = std::move(handler);
  return true;
}

void HeadlessApp::reply_terminate() {
  on_main([this] {
    if (!std::exchange(terminate_pending_, false)) return;
    end_loop(0);
  });
}

void HeadlessApp::finish() {
  RunEvent event{.kind = RunEventKind::exit};
  deliver_run_event(event);
  save_window_state();
  if (control_) control_->drain(util::scaled(util::CONTROL_DRAIN_WAIT));
  if (!restart_) {
    trace_.record("app.exit", {{"code", exit_code_}});
    std::fflush(nullptr);
    ::_exit(exit_code_);
  }
  // The links this launch was started with were opened once; the new process starts without them.
  const auto args = linux::without_launch_urls(environment_.launch_args, config_.url_schemes);
  trace_.record("app.restart", {{"args", args}});
  control_.reset();
  single_instance_.reset();
  signals_.reset();
  std::fflush(nullptr);
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(environment_.executable.c_str(), argv.data());
  std::cerr << "restart: " << environment_.executable.string() << ": exec failed" << std::endl;
  ::_exit(1);
}

void HeadlessApp::set_managed_state(std::shared_ptr<void> state) {
  std::lock_guard lock(model_mutex_);
  managed_state_ = std::move(state);
}

std::shared_ptr<void> HeadlessApp::managed_state() const {
  std::lock_guard lock(model_mutex_);
  return managed_state_;
}

std::expected<std::filesystem::path, std::string> HeadlessApp::app_data_dir() const {
  if (!linux::is_plain_file_name(config_.identifier)) return std::unexpected("no bundle identifier");
  auto data = linux::xdg_data_home();
  if (!data) return std::unexpected(data.error());
  return *data / config_.identifier;
}

void HeadlessApp::add_capability(Capability capability) {
  std::lock_guard lock(model_mutex_);
  capabilities_.push_back(std::move(capability));
}

void HeadlessApp::adopt_single_instance(std::unique_ptr<linux::SingleInstanceListener> listener) {
  single_instance_ = std::move(listener);
  auto started = single_instance_->start([this](linux::SecondLaunch launch) {
    // On the main thread, so a launch never interleaves with setup.
    return loop_.post([this, launch = std::move(launch)] {
      if (auto second = handler(&Handlers::second_instance)) second(*this, launch.args, launch.cwd);
    });
  });
  if (!started) std::cerr << "single instance: " << started.error() << std::endl;
}

#define SHELL_HEADLESS_SETTER(name, field, type) \
  void HeadlessApp::name(type value) {           \
    std::lock_guard lock(handlers_mutex_);       \
    handlers_.field = std::move(value);          \
  }
SHELL_HEADLESS_SETTER(set_setup_hook, setup, SetupHook)
SHELL_HEADLESS_SETTER(set_page_command_handler, page_command, PageCommandHandler)
SHELL_HEADLESS_SETTER(set_window_event_handler, window_event, WindowEventHandler)
SHELL_HEADLESS_SETTER(set_menu_handler, menu, MenuHandler)
SHELL_HEADLESS_SETTER(set_tray_handler, tray, TrayHandler)
SHELL_HEADLESS_SETTER(set_second_instance_handler, second_instance, SecondInstanceHandler)
SHELL_HEADLESS_SETTER(set_notification_click_handler, notification_click, NotificationClickHandler)
SHELL_HEADLESS_SETTER(set_intent_handler, intent, IntentHandler)
#undef SHELL_HEADLESS_SETTER

}  // namespace shell::platform::headless
