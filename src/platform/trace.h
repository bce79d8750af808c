#pragma once
// The headless backend's record of platform calls: one JSON object per line, {"ev": <name>, ...fields},
// appended to the file named by BREVANTO_DESKTOP_TRACE and written through at once. Any thread; lines of
// concurrent writers never interleave.

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "util/unique_fd.h"

namespace shell::platform {

class Trace {
 public:
  // No file: every record is dropped.
  Trace() = default;
  // Opens `path` for appending; an empty path or a file that cannot be opened records nothing.
  explicit Trace(const std::string& path);

  bool enabled() const { return static_cast<bool>(fd_); }
  // Appends {"ev": event, ...fields}; `fields` must be an object (or null for none).
  void record(const std::string& event, const nlohmann::json& fields = nullptr);

 private:
  std::mutex mutex_;  // one line at a time
  util::UniqueFd fd_;
};

}  // namespace shell::platform
