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

namespace {

// The length of the UTF-8 sequence at the start of `rest` when it encodes a C1 control (U+0080..U+009F) or
// U+2028 / U+2029, which some readers take as line breaks; else 0.
std::size_t breaking_sequence(std::string_view rest) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
  if (rest.size() >= 2 && at(0) == 0xc2 && at(1) >= 0x80 && at(1) <= 0x9f) return 2;
  if (rest.size() >= 3 && at(0) == 0xe2 && at(1) == 0x80 && (at(2) == 0xa8 || at(2) == 0xa9)) return 3;
  return 0;
}

}  // namespace

std::string escape_log_text(std::string_view message) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string text;
  text.reserve(message.size());
  for (std::size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    const auto byte = static_cast<unsigned char>(c);
    if (const auto length = breaking_sequence(message.substr(i)); length != 0) {
      // C2 80..C2 9F encode U+0080..U+009F, their second byte being the code point; E2 80 A8/A9 encode
      // U+2028/U+2029.
      const auto last = static_cast<unsigned char>(message[i + length - 1]);
      const unsigned point = length == 2 ? last : 0x2000u | (last & 0x3fu);
      text += "\\u";
      for (const int shift : {12, 8, 4, 0}) text += HEX[(point >> shift) & 0xf];
      i += length - 1;
    } else if (byte >= 0x20 && byte != 0x7f) {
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
