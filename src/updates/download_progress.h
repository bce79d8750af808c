#pragma once
// The generation rule of download progress: each download start takes a new number, and only the download
// holding the newest number writes the figures the page sees. Any thread.

#include <cstdint>
#include <optional>

#include "state/update_state.h"

namespace shell::updates {

// Sets done and total to 0, clears finished, sets downloading, then adds 1 to generation: the new number.
std::uint64_t start_download(state::DownloadProgress& progress);

// A chunk of download `number`: adds its length to done and stores a valid Content-Length as total.
void report_chunk(state::DownloadProgress& progress, std::uint64_t number, std::uint64_t length,
                  std::optional<std::uint64_t> content_length);
// The body of download `number` has arrived.
void report_finished(state::DownloadProgress& progress, std::uint64_t number);
// Download `number` is over (a download in advance ended, or a download failed).
void clear_downloading(state::DownloadProgress& progress, std::uint64_t number);
// A package already at hand stands for download `number`: done = total = its length, finished.
void report_whole(state::DownloadProgress& progress, std::uint64_t number, std::uint64_t length);

}  // namespace shell::updates
