#pragma once
// Waits for a line of the shell's diagnostic log (<data>/log/desktop.log) as soon as it is written, without
// re-reading the file on a timer: inotify on the data directory (for the folder "log" appearing) and on the
// folder "log" wakes the wait when the file is created or grows, and each wake reads only the bytes appended
// since the last look. Lines already in the file when the watch is made are never matched.
// One thread uses an instance; a watch that cannot be set up makes every wait fail.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace bench_startup {

class LogWatch {
 public:
  explicit LogWatch(std::filesystem::path data_dir);
  ~LogWatch();
  LogWatch(const LogWatch&) = delete;
  LogWatch& operator=(const LogWatch&) = delete;

  // Waits until a line appended since the last match (or since the watch began) reads `text` after its time
  // stamp; false when none did within `deadline`.
  bool wait_line(std::string_view text, std::chrono::milliseconds deadline);

 private:
  bool watch_log_folder();
  bool scan(std::string_view text);  // reads what was appended; true when a line matched

  std::filesystem::path data_dir_;
  int fd_ = -1;
  int log_watch_ = -1;
  std::uintmax_t offset_ = 0;
  std::string pending_;  // an appended line not yet ended
};

}  // namespace bench_startup
