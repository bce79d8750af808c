/*
 * Wires the headless app to its own main loop: running the loop installs terminate-signal handling
 * that posts the terminate answer onto the loop, exec drops that handling, the control socket
 * serves the test controls with this app as both arguments, and tray creation checks the icon size
 * before making a plain tray.
 */
#include "platform/headless/headless_app.h"

#include "platform/headless/headless_window.h"
#include "platform/linux/linux_system.h"
#include "platform/linux/terminate_signals.h"
#include "platform/tray_base.h"

namespace shell::platform::headless {

HeadlessApp::HeadlessApp(Launch launch) : AppBase(std::move(launch)) {}

// Delegates with a LinuxSystem made here.
HeadlessApp::HeadlessApp(Services services, AppConfig config, LaunchEnvironment environment)
    : HeadlessApp(Launch{.services = std::move(services),
                         .config = std::move(config),
                         .environment = std::move(environment),
                         .system = std::make_unique<linux::LinuxSystem>()}) {}

HeadlessApp::~HeadlessApp() = default;

void HeadlessApp::do_run_loop(const std::function<void()>& first) {
  // The signal callback only posts; answer_terminate_request itself runs on the loop thread.
  signals_ = linux::TerminateSignals::install([this] { loop_.post([this] { answer_terminate_request(); }); });
  loop_.run(first);
}

std::expected<std::unique_ptr<ControlChannel>, std::string> HeadlessApp::do_serve_controls(
    const std::filesystem::path& path) {
  return control::serve_test_controls(path, *this, *this);
}

void HeadlessApp::do_before_exec() { signals_.reset(); }

std::expected<std::shared_ptr<TrayBase>, std::string> HeadlessApp::do_create_tray(
    const std::string& id, const Image& icon, const std::string& tooltip, std::vector<MenuItem> items) {
  if (icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4)
    return std::unexpected("the tray icon's pixels do not match its size");
  return std::make_shared<TrayBase>(*this, id, icon, tooltip, std::move(items));
}

}  // namespace shell::platform::headless
