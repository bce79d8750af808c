/*
 * Ties the download figures to a generation number. `start_download` resets them and hands out a
 * new number; every later report carries that number and is dropped once a newer download has
 * started.
 */
#include "updates/download_progress.h"

namespace shell::updates {

std::uint64_t start_download(state::DownloadProgress& progress) {
  progress.done = 0;
  progress.total = 0;
  progress.finished = false;
  progress.downloading = true;
  return ++progress.generation;
}

void report_chunk(state::DownloadProgress& progress, std::uint64_t number, std::uint64_t length,
                  std::optional<std::uint64_t> content_length) {
  // For example, download 3 is replaced when `start_download` returns 4; a late chunk of 3 then
  // leaves done and total untouched.
  if (progress.generation != number) return;
  progress.done += length;
  if (content_length) progress.total = *content_length;
}

void report_finished(state::DownloadProgress& progress, std::uint64_t number) {
  if (progress.generation == number) progress.finished = true;
}

void clear_downloading(state::DownloadProgress& progress, std::uint64_t number) {
  if (progress.generation == number) progress.downloading = false;
}

void report_whole(state::DownloadProgress& progress, std::uint64_t number, std::uint64_t length) {
  if (progress.generation != number) return;
  progress.done = length;
  progress.total = length;
  progress.finished = true;
}

}  // namespace shell::updates
