#pragma once
// What the subsystems below the application ask of it: the one way up. The application implements it
// (main/app_services) and stores it in AppState at setup, before any thread that calls it starts; a state
// without one (a unit test that needs none) answers every call with `no_services()`, which does nothing.
// Every member may be called from any thread.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "state/notice.h"

namespace shell::state {

class Services {
 public:
  virtual ~Services() = default;

  // Reports the core event `name` with `props` on a thread of its own; returns at once.
  virtual void report_event(std::string name, nlohmann::json props) = 0;
  // Stops every child of the shell (once per run) and sets `quitting`; blocks.
  virtual void stop_children() = 0;
  // Starts the application anew; this process ends.
  virtual void restart() = 0;

  // The menu-bar item "update": with a version it offers it, with none it is taken out.
  virtual void set_tray_update_offer(std::optional<std::string> version) = 0;
  // The menu-bar item "update" shows `text`, disabled (download and install stages).
  virtual void set_tray_update_stage(const std::string& text) = 0;
  // Shows one notice now; true when the system took it.
  virtual bool show_notice(const Notice& notice) = 0;

  // Shows the main window on `route` (an address of the core's pages).
  virtual void open_route(const std::string& route) = 0;
  // The main window is shown; and shown, not minimised and focused.
  virtual bool main_window_visible() = 0;
  virtual bool main_window_in_front() = 0;
};

// Services that do nothing and answer false. Any thread; lives to the end of the process.
Services& no_services();

}  // namespace shell::state
