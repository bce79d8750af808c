/*
 * Gives tests an application and a window that touch no real system. FakeWindow answers its
 * queries from public fields and records each action as a text such as "navigate <url>" or "theme
 * dark", under a mutex, so another thread may record while a test reads. FakeApp hands out one
 * FakeWindow labelled "main", made by create_window or add_main_window, and answers its other
 * public calls with fixed values; FakeSystem does the same for the operating system. A test sets
 * the public fields before the code under test runs, then compares the recorded texts.
 */
#pragma once
// A recording stand-in for the framework layer: window "main" and the few application calls the window code
// makes. Every call lands in a list of texts that tests compare. Handlers, managed state, capabilities and
// the checked page-call dispatch are the shared base's own; the main loop is the calling thread, and
// everything else does nothing.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/app_base.h"

namespace shell::ui::testing {

using namespace platform;

// Writes a colour as its four channels in decimal, "r,g,b,a", the form in which background calls
// are recorded.
inline std::string rgba_text(Rgba c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
         std::to_string(c.a);
}

class FakeWindow : public Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}

  // No call changes these: show, hide and unminimize only record, so a test sets the state it
  // wants the code to see.
  bool visible = false, focused = false, minimized = false, glass_applies = false;
  Theme system = Theme::light;
  std::function<void(const std::string&)> on_navigate;  // runs before a navigation is recorded

  // Returns a copy taken under the lock, so the caller can go through it while another thread
  // still records.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Returns each call that begins with prefix, with the prefix cut off: with "navigate ", the call
  // "navigate a" gives "a".
  std::vector<std::string> calls_starting(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& c : calls())
      if (c.starts_with(prefix)) found.push_back(c.substr(prefix.size()));
    return found;
  }

  std::string label() const override { return label_; }
  std::expected<void, std::string> show() override { return record("show"); }
  std::expected<void, std::string> hide() override { return record("hide"); }
  std::expected<void, std::string> set_focus() override { return record("focus"); }
  std::expected<void, std::string> unminimize() override { return record("unminimize"); }
  bool is_visible() const override { return visible; }
  bool is_focused() const override { return focused; }
  bool is_minimized() const override { return minimized; }
  std::string url() const override { return {}; }
  std::expected<void, std::string> navigate(const std::string& url) override {
    // The callback runs first, so calls() read inside it does not yet hold this navigation.
    if (on_navigate) on_navigate(url);
    return record("navigate " + url);
  }
  std::expected<void, std::string> load_fresh(const std::string& url) override {
    if (on_navigate) on_navigate(url);
    return record("load_fresh " + url);
  }
  std::expected<void, std::string> eval(const std::string& script) override {
    return record("eval " + script);
  }
  std::expected<void, std::string> set_theme(std::optional<Theme> theme) override {
    // Records "theme none" when no theme is given.
    return record(std::string("theme ") + (!theme ? "none" : *theme == Theme::dark ? "dark" : "light"));
  }
  std::expected<void, std::string> set_background(Rgba colour) override {
    return record("background " + rgba_text(colour));
  }
  bool apply_glass_effect() override { return glass_applies; }
  Theme system_theme() const override { return system; }

 private:
  // Every window action goes through here and succeeds, so a fake window never reports an error.
  std::expected<void, std::string> record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    return {};
  }
  std::string label_;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// The operating system of a fake application: no data folder, no login item, no second launches.
class FakeSystem final : public System {
 public:
  std::expected<std::filesystem::path, std::string> app_data_dir(const AppConfig&) const override {
    return {};
  }
  std::expected<void, std::string> set_login_item(const AppConfig&, const std::filesystem::path&,
                                                  const std::vector<std::string>&, bool) override {
    return {};
  }
  std::expected<bool, std::string> login_item_enabled(const AppConfig&) const override { return false; }
  ListenerCheck loopback_listener(std::uint16_t) const override { return ListenerOwner::this_user; }
  void serve_second_launches(std::function<bool(LaterLaunch)>) override {}
  // Ends the process at once with std::abort; a test that reaches it stops there.
  [[noreturn]] void end_process(int, bool, Trace&, const LaunchEnvironment&, const std::vector<std::string>&,
                                const std::function<void()>&) override {
    std::abort();
  }
};

class FakeApp : public AppBase {
 public:
  // Each fake application owns a fresh FakeSystem.
  explicit FakeApp(AppConfig config = {})
      : AppBase(Launch{.config = std::move(config), .system = std::make_unique<FakeSystem>()}) {}

  // What reduce_transparency answers.
  bool reduce = false;
  bool glass_applies = false;                  // what the created window's apply_glass_effect answers
  std::string create_error;                    // non-empty: create_window fails with it
  std::shared_ptr<FakeWindow> main_window;     // set by create_window, or by a test directly
  std::optional<WindowAttributes> attributes;  // what create_window was given
  // Each target given to open, in call order.
  std::vector<std::string> opened;
  // What loopback_listener answers for every port, the first that holds: the owners cannot be told for this
  // cause (when not empty); nobody listens; this user's listener (else another user's).
  std::string owner_unknown_cause;
  bool nobody_listens = false;
  bool loopback_listener_own = true;

  // Replaces any earlier main window with a fresh one whose fields are at their defaults.
  void add_main_window() { main_window = std::make_shared<FakeWindow>("main"); }

  [[noreturn]] void run(RunEventHandler) override { std::abort(); }
  void exit(int) override {}
  void restart() override {}
  std::vector<std::string> launch_args() const override { return {}; }
  std::filesystem::path executable_dir() const override { return {}; }
  std::filesystem::path resource_dir() const override { return {}; }
  std::expected<std::filesystem::path, std::string> app_data_dir() const override { return {}; }
  // On failure, neither attributes nor main_window changes. On success each call makes a new
  // window, so one a test kept from an earlier call is no longer what window("main") returns.
  // glass_applies is copied only at creation, so setting it later does not reach that window.
  std::expected<std::shared_ptr<Window>, std::string> create_window(WindowAttributes a) override {
    if (!create_error.empty()) return std::unexpected(create_error);
    attributes = std::move(a);
    add_main_window();
    main_window->glass_applies = glass_applies;
    return main_window;
  }
  std::shared_ptr<Window> window(const std::string& label) const override {
    // Any other label, or "main" before a window exists, gives a null pointer.
    return label == "main" ? main_window : nullptr;
  }
  void emit(const std::string&, const nlohmann::json&) override {}
  void set_menu(std::vector<MenuItem>) override {}
  void set_menu_item_enabled(const std::string&, bool) override {}
  void set_menu_item_text(const std::string&, const std::string&) override {}
  std::expected<std::shared_ptr<Tray>, std::string> create_tray(const std::string&, const Image&,
                                                                const std::string&,
                                                                std::vector<MenuItem>) override {
    // Always fails, so code that needs a tray takes its failure path.
    return std::unexpected("no tray");
  }
  void set_dock_badge(std::optional<std::string>) override {}
  void set_dock_icon(std::optional<Image>) override {}
  std::optional<std::size_t> message_dialog(const MessageDialog&) override { return std::nullopt; }
  std::optional<std::filesystem::path> pick_dialog(const PickDialog&) override { return std::nullopt; }
  // Succeeds with an empty text.
  std::expected<std::string, std::string> notify(const Notification&) override { return ""; }
  bool notifications_allowed() override { return false; }
  std::expected<void, std::string> set_login_item(bool) override { return {}; }
  std::expected<bool, std::string> login_item_enabled() const override { return false; }
  std::expected<void, std::string> open(const std::string& target) override {
    opened.push_back(target);
    return {};
  }
  bool reduce_transparency() const override { return reduce; }
  ListenerCheck loopback_listener(std::uint16_t) const override {
    // The unknown-owner cause wins over both flags, and nobody_listens wins over
    // loopback_listener_own.
    if (!owner_unknown_cause.empty()) return std::unexpected(owner_unknown_cause);
    if (nobody_listens) return ListenerOwner::nobody;
    return loopback_listener_own ? ListenerOwner::this_user : ListenerOwner::another_user;
  }
  bool intercept_terminate(TerminateHandler) override { return false; }
  void reply_terminate() override {}

 protected:
  // The main loop is the calling thread.
  bool do_post(std::function<void()> fn) override {
    // Runs the function before returning, so posted work is finished when the poster goes on, and
    // always reports it as accepted.
    fn();
    return true;
  }
  // Every caller counts as the main thread, and the loop never counts as ended.
  bool do_on_main_thread() const override { return true; }
  bool do_loop_ended() const override { return false; }
  void do_stop_loop() override {}
  // Running the loop aborts, as run does.
  void do_run_loop(const std::function<void()>&) override { std::abort(); }
  // The control channel, this window hook and the tray hook all fail with a fixed text.
  std::expected<std::unique_ptr<ControlChannel>, std::string> do_serve_controls(
      const std::filesystem::path&) override {
    return std::unexpected("no control socket");
  }
  std::expected<std::shared_ptr<Window>, std::string> do_create_window(WindowAttributes,
                                                                       const std::string&) override {
    return std::unexpected("no windows");
  }
  WindowGeometry do_window_geometry(const Window&) const override { return {}; }
  void do_emit(const std::string&, const nlohmann::json&) override {}
  std::expected<std::shared_ptr<TrayBase>, std::string> do_create_tray(const std::string&, const Image&,
                                                                       const std::string&,
                                                                       std::vector<MenuItem>) override {
    return std::unexpected("no tray");
  }
  std::optional<std::size_t> do_message_dialog(const MessageDialog&) override { return std::nullopt; }
  std::optional<std::filesystem::path> do_pick_dialog(const PickDialog&) override { return std::nullopt; }
  std::expected<std::string, std::string> do_notify(const Notification&) override { return ""; }
  bool do_notifications_allowed() override { return false; }
  std::expected<void, std::string> do_open(const std::string&) override { return {}; }
};

}  // namespace shell::ui::testing
