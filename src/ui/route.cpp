#include "ui/route.h"

#include "util/text.h"
#include "util/url.h"

namespace shell::ui {

namespace {

// A control character (C0, DEL, C1) or a line or paragraph separator anywhere in UTF-8 text: each could end
// a line in the files and logs a route is written to. The text is valid UTF-8.
bool holds_control_or_line_break(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) return true;
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) return true;  // U+0080..U+009F
    if (byte == 0xe2 && next == 0x80 && i + 2 < text.size()) {
      const auto last = static_cast<unsigned char>(text[i + 2]);
      if (last == 0xa8 || last == 0xa9) return true;  // U+2028, U+2029
    }
  }
  return false;
}

}  // namespace

std::string sanitize_route(std::string_view route) {
  const bool valid = route.starts_with('/') && !route.starts_with("//") &&
                     route.find('\\') == std::string_view::npos && util::is_valid_utf8(route) &&
                     !holds_control_or_line_break(route);
  return valid ? std::string(route) : std::string("/");
}

std::string default_notice_url() { return "/"; }

std::optional<std::string> core_page_url(std::uint16_t port, std::string_view route) {
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
  return util::resolve_url(base, sanitize_route(route));
}

}  // namespace shell::ui
