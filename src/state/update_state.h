#pragma once
// The one record where the update machinery meets: check and install tasks, the update thread, download and
// notice threads, page commands, setup and the install at quit.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/updater.h"

namespace shell::state {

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
};

}  // namespace shell::state
