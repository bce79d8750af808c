#pragma once
// One HTTPS GET on libcurl (OpenSSL): HTTPS only, redirects too; the system's certificate authorities plus,
// in a test run, one extra CA file; a connection time-out and a stall time-out from the timing table, and an
// overall deadline when the request sets one. Blocks; any thread.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/updater.h"

namespace shell::platform::updater {

struct HttpsGet {
  std::string url;
  std::optional<std::string> accept;                          // the Accept header, when set
  std::uint64_t max_bytes = 0;                                // a longer body fails the request
  std::optional<std::filesystem::path> extra_ca;              // trusted beside the system's authorities
  const DownloadCallbacks* callbacks = nullptr;               // progress per chunk, and the end of the body
  std::string status_error = "request failed with status: ";  // the text before a status outside 2xx
  std::optional<std::chrono::milliseconds> deadline;          // the whole transfer, when set (scaled)
  int sink_fd = -1;  // when set, the body is written to this file as it arrives, not kept in memory
};

// The body of a 2xx answer (empty when it went to `sink_fd`), or the failure's text.
std::expected<std::vector<std::uint8_t>, std::string> https_get(const HttpsGet& request);

}  // namespace shell::platform::updater
