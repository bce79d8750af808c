#pragma once
// Services (state/services.h) that record what the subsystems ask of the application, for unit tests that
// build an AppState by hand. Any thread: every record is taken under one lock.

#include <mutex>
#include <string>
#include <vector>

#include "state/services.h"

namespace shell::testing {

class FakeServices final : public state::Services {
 public:
  // One line per call, in order: "event <name> <props>", "stop", "restart", "offer <version or ->",
  // "stage <text>", "notice <title>", "route <route>".
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  int count(const std::string& prefix) const {
    int n = 0;
    for (const auto& call : calls())
      if (call.starts_with(prefix)) ++n;
    return n;
  }

  bool window_visible = false;
  bool window_in_front = false;
  bool notices_taken = true;

  void report_event(std::string name, nlohmann::json props) override {
    add("event " + name + " " + props.dump());
  }
  void stop_children() override { add("stop"); }
  void restart() override { add("restart"); }
  void set_tray_update_offer(std::optional<std::string> version) override {
    add("offer " + version.value_or("-"));
  }
  void set_tray_update_stage(const std::string& text) override { add("stage " + text); }
  bool show_notice(const state::Notice& notice) override {
    add("notice " + notice.title);
    return notices_taken;
  }
  void open_route(const std::string& route) override { add("route " + route); }
  bool main_window_visible() override { return window_visible; }
  bool main_window_in_front() override { return window_in_front; }

 private:
  void add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace shell::testing
