#pragma once
// The one record where the update machinery meets: check and install tasks, the update thread, download and
// notice threads, page commands, setup and the install at quit.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/updater.h"

namespace shell::updates {

// The update as the page sees it.
struct AvailableUpdate {
  std::string version;
  std::optional<std::string> date;
  nlohmann::json notes;
};

// The page record.
struct UpdatePage {
  std::optional<std::string> checked_at;
  std::optional<AvailableUpdate> available;
  std::optional<std::string> skipped;
};

// An update as the updater client's check returned it.
using UpdateRecord = platform::UpdateRelease;

// A package downloaded and verified for `version`, as a file beside the bundle.
struct DownloadedPackage {
  std::string version;
  platform::PackageFile package;
};

// Download progress; a download writes only while `generation` still equals its own number.
struct DownloadProgress {
  std::atomic<std::uint64_t> generation{0};
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> total{0};
  std::atomic<bool> downloading{false};
  std::atomic<bool> finished{false};
};

// What the update machinery calls outside its own folder, each set once by setup (`start_updates`). Empty
// members do nothing; an empty `restart` restarts through the application handle.
struct UpdateHooks {
  std::function<void(const std::string& name, nlohmann::json props)> report_event;  // a core event
  std::function<void()> stop_children;  // every child stopped, `quitting` set
  std::function<void()> restart;        // the application started anew
  std::function<void(std::optional<std::string> version)> set_tray_update_offer;  // none: item removed
  std::function<void(const std::string& text)> set_tray_update_stage;
  // A notice of kind "update" shown at once; true when the system took it.
  std::function<bool(const std::string& title, const std::string& body, const std::string& url)> show_notice;
};

// Lock order: downloaded_mutex before pending_update_mutex.
struct UpdateState {
  std::mutex page_mutex;
  UpdatePage page;  // guarded by page_mutex
  std::mutex pending_update_mutex;
  std::optional<UpdateRecord> pending_update;  // guarded by pending_update_mutex
  std::mutex downloaded_mutex;
  std::optional<DownloadedPackage> downloaded;  // guarded by downloaded_mutex
  DownloadProgress progress;
  std::atomic<bool> installing{false};
  std::atomic<bool> predownload_running{false};
  std::atomic<bool> offer_announced{false};
  std::mutex hooks_mutex;
  UpdateHooks hooks;  // guarded by hooks_mutex; read as a copy
};

}  // namespace shell::updates
