#include "log/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace shell::log {

std::uint64_t unix_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::string escape_log_text(std::string_view message) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string text;
  text.reserve(message.size());
  for (const char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      text += c;
    } else if (c == '\n') {
      text += "\\n";
    } else if (c == '\r') {
      text += "\\r";
    } else if (c == '\t') {
      text += "\\t";
    } else {
      text += "\\x";
      text += HEX[byte >> 4];
      text += HEX[byte & 0xf];
    }
  }
  return text;
}

void write_log_line(const std::filesystem::path& data_dir, std::string_view message) {
  const auto path = data_dir / "log" / "desktop.log";
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  std::string entry = std::to_string(unix_now());
  entry += ' ';
  entry += escape_log_text(message);
  entry += '\n';
  // One write keeps concurrent entries whole under O_APPEND; a short or failed write is ignored.
  [[maybe_unused]] const auto written = ::write(fd, entry.data(), entry.size());
  ::close(fd);
}

}  // namespace shell::log
