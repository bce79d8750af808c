#include "log/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace shell::main {

std::uint64_t unix_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

void write_log_line(const std::filesystem::path& data_dir, std::string_view message) {
  const auto path = data_dir / "log" / "desktop.log";
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  std::string entry = std::to_string(unix_now());
  entry += ' ';
  entry += message;
  entry += '\n';
  // One write keeps concurrent entries whole under O_APPEND; a short or failed write is ignored.
  [[maybe_unused]] const auto written = ::write(fd, entry.data(), entry.size());
  ::close(fd);
}

}  // namespace shell::main
