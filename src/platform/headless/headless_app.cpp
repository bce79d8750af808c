#include "platform/headless/headless_app.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>

#include "platform/control/app_ops.h"
#include "platform/control/control_server.h"
#include "platform/headless/headless_tray.h"
#include "platform/headless/headless_window.h"
#include "platform/linux/process_end.h"
#include "platform/headless/terminate_signals.h"
#include "platform/linux/paths.h"
#include "util/timing.h"

namespace shell::platform::headless {

HeadlessApp::HeadlessApp(Services services, AppConfig config, LaunchEnvironment environment)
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
  end_process({.code = exit_code(), .restart = restart_requested()}, trace_, environment_,
              config().url_schemes, std::move(single_instance_), [this] {
                control_.reset();
                signals_.reset();
              });
}

std::expected<std::filesystem::path, std::string> HeadlessApp::app_data_dir() const {
  return linux::app_data_dir(config().identifier);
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
