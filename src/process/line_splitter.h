#pragma once
// Cutting a stream of bytes into lines as they arrive.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace shell::process {

// Lines of a byte stream, ended by line feeds. Each byte is searched for a line end once, however long a line
// grows before its line feed arrives. One thread at a time.
class LineSplitter {
 public:
  // Adds the next bytes of the stream. Views handed out earlier become invalid.
  void append(std::string_view bytes);

  // The next complete line without its line feed and a carriage return before it; none until more bytes
  // arrive. The view stays valid until the next `append`.
  std::optional<std::string_view> next_line();

  // The bytes after the last line feed: at the stream's end, its unterminated last line.
  std::string_view rest() const;

  // Bytes examined so far by the search for line ends: a measure of the work done.
  std::size_t searched() const { return searched_; }

 private:
  std::string buffer_;
  std::size_t start_ = 0;    // first byte not yet handed out as part of a line
  std::size_t scanned_ = 0;  // bytes from `start_` on already known to hold no line feed
  std::size_t searched_ = 0;
};

}  // namespace shell::process
