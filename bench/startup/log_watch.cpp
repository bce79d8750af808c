/*
 * Implements LogWatch. The constructor opens a non-blocking inotify descriptor, watches the data
 * directory and, if it exists, the log folder, and starts reading at the log's current size so
 * that older lines are skipped. wait_line alternates between scanning the appended bytes and
 * polling the descriptor until the deadline; the events only wake the loop.
 */
#include "log_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace bench_startup {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

LogWatch::LogWatch(fs::path data_dir) : data_dir_(std::move(data_dir)) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  ::inotify_add_watch(fd_, data_dir_.c_str(), IN_CREATE | IN_MOVED_TO);
  watch_log_folder();
  std::error_code ec;
  const auto size = fs::file_size(data_dir_ / "log" / "desktop.log", ec);
  // A missing file starts at offset 0, so every line it later gets is scanned.
  offset_ = ec ? 0 : size;
}

LogWatch::~LogWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool LogWatch::watch_log_folder() {
  // A failed add leaves -1, so the next wait tries again.
  if (log_watch_ < 0)
    log_watch_ = ::inotify_add_watch(fd_, (data_dir_ / "log").c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO);
  return log_watch_ >= 0;
}

bool LogWatch::scan(std::string_view text) {
  const int file = ::open((data_dir_ / "log" / "desktop.log").c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  char buffer[16384];
  for (ssize_t n; (n = ::pread(file, buffer, sizeof buffer, static_cast<off_t>(offset_))) > 0;) {
    offset_ += static_cast<std::uintmax_t>(n);
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(file);
  bool matched = false;
  std::size_t begin = 0;
  while (!matched) {
    const auto end = pending_.find('\n', begin);
    if (end == std::string::npos) break;
    const std::string_view line(pending_.data() + begin, end - begin);
    const auto blank = line.find(' ');
    // The text after the first space must match exactly: "12:00:01 ready" matches "ready", but
    // "12:00:01 ready now" does not.
    matched = blank != std::string_view::npos && line.substr(blank + 1) == text;
    begin = end + 1;
  }
  // Keeps the unended tail and any lines after a match for the next scan.
  pending_.erase(0, begin);
  return matched;
}

bool LogWatch::wait_line(std::string_view text, std::chrono::milliseconds deadline) {
  if (fd_ < 0) return false;
  const auto until = Clock::now() + deadline;
  for (;;) {
    // The folder may appear between two looks: the scan after setting its watch sees what came before.
    watch_log_folder();
    if (scan(text)) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    pollfd wait{fd_, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
    char events[4096];
    // The descriptor is non-blocking, so this drains the queued events and stops once none are
    // left.
    while (::read(fd_, events, sizeof events) > 0) {
    }
  }
}

}  // namespace bench_startup
