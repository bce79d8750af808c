#include "process/line_splitter.h"

namespace shell::process {

void LineSplitter::append(std::string_view bytes) {
  // Drop what has been handed out, so the buffer holds only the line being read.
  if (start_ > 0) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
}

std::optional<std::string_view> LineSplitter::next_line() {
  // Search on from where the last search stopped: the bytes before it hold no line feed.
  const std::size_t from = start_ + scanned_;
  const std::size_t newline = buffer_.find('\n', from);
  searched_ += (newline == std::string::npos ? buffer_.size() : newline + 1) - from;
  if (newline == std::string::npos) {
    scanned_ = buffer_.size() - start_;
    return std::nullopt;
  }
  std::string_view line(buffer_.data() + start_, newline - start_);
  if (line.ends_with('\r')) line.remove_suffix(1);
  start_ = newline + 1;
  scanned_ = 0;
  return line;
}

std::string_view LineSplitter::rest() const { return std::string_view(buffer_).substr(start_); }

}  // namespace shell::process
