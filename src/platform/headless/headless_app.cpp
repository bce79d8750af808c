#include "platform/headless/headless_app.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>

#include "platform/control/app_ops.h"
#include "platform/control/control_server.h"
#include "platform/headless/headless_tray.h"
#include "platform/headless/headless_window.h"
#include "platform/headless/terminate_signals.h"
#include "platform/linux/launch_args.h"
#include "platform/linux/paths.h"
#include "platform/linux/restart.h"
#include "util/timing.h"

namespace shell::platform::headless {

HeadlessApp::HeadlessApp(Services services, AppConfig config, HeadlessEnvironment environment)
    : AppBase(std::move(config)),
      services_(std::move(services)),
      environment_(std::move(environment)),
      trace_(environment_.trace_file) {}

HeadlessApp::~HeadlessApp() = default;

bool HeadlessApp::post_to_main(std::function<void()> fn) { return loop_.post(std::move(fn)); }

bool HeadlessApp::on_main_thread() const { return loop_.on_loop_thread(); }

void HeadlessApp::run(RunEventHandler handler) {
  set_run_event_handler(std::move(handler));
  if (!environment_.control_socket.empty()) {
    control::add_app_ops(control_ops_, *this);
    add_model_ops(control_ops_);
    auto server = control::ControlServer::start(environment_.control_socket, [this](const std::string& line) {
      return control_ops_.handle_line(line);
    });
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

void HeadlessApp::finish() {
  RunEvent event{.kind = RunEventKind::exit};
  deliver_run_event(event);
  save_window_state();
  if (control_) control_->drain(util::scaled(util::CONTROL_DRAIN_WAIT));
  if (!restart_requested()) {
    trace_.record("app.exit", {{"code", exit_code()}});
    std::fflush(nullptr);
    ::_exit(exit_code());
  }
  // The links this launch was started with were opened once; the new process starts without them.
  const auto args = linux::without_launch_urls(environment_.launch_args, config().url_schemes);
  trace_.record("app.restart", {{"args", args}});
  control_.reset();
  // The claim goes with the new image, so no launch in between can become the instance.
  util::UniqueFd claim = single_instance_ ? single_instance_->release_claim() : util::UniqueFd();
  single_instance_.reset();
  signals_.reset();
  const auto failure = linux::exec_restart(environment_.executable, args, std::move(claim));
  std::cerr << "restart: exec failed: " << failure << std::endl;
  ::_exit(1);
}

std::expected<std::filesystem::path, std::string> HeadlessApp::app_data_dir() const {
  if (!linux::is_plain_file_name(config().identifier)) return std::unexpected("no bundle identifier");
  auto data = linux::xdg_data_home();
  if (!data) return std::unexpected(data.error());
  return *data / config().identifier;
}

void HeadlessApp::adopt_single_instance(std::unique_ptr<linux::SingleInstanceListener> listener) {
  single_instance_ = std::move(listener);
  auto started = single_instance_->start([this](linux::SecondLaunch launch) {
    // On the main thread, so a launch never interleaves with setup.
    return loop_.post(
        [this, launch = std::move(launch)] { deliver_second_instance(launch.args, launch.cwd); });
  });
  if (!started) std::cerr << "single instance: " << started.error() << std::endl;
}

}  // namespace shell::platform::headless
