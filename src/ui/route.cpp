#include "ui/route.h"

#include "util/url.h"

namespace shell::ui {

std::string sanitize_route(std::string_view route) {
  const bool valid =
      route.starts_with('/') && !route.starts_with("//") && route.find('\\') == std::string_view::npos;
  return valid ? std::string(route) : std::string("/");
}

std::string default_notice_url() { return "/"; }

std::optional<std::string> core_page_url(std::uint16_t port, std::string_view route) {
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
  return util::resolve_url(base, sanitize_route(route));
}

}  // namespace shell::ui
