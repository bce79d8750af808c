#include "ui/route.h"

#include <curl/curl.h>

#include <memory>

namespace shell::ui {
namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

}  // namespace

std::string sanitize_route(std::string_view route) {
  const bool valid =
      route.starts_with('/') && !route.starts_with("//") && route.find('\\') == std::string_view::npos;
  return valid ? std::string(route) : std::string("/");
}

std::string default_notice_url() { return "/"; }

std::optional<std::string> core_page_url(std::uint16_t port, std::string_view route) {
  UrlHandle url(curl_url(), &curl_url_cleanup);
  if (!url) return std::nullopt;
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
  if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // Setting a relative reference on a handle that holds an address resolves it against that address.
  const std::string relative = sanitize_route(route);
  if (curl_url_set(url.get(), CURLUPART_URL, relative.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* text = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return std::nullopt;
  std::string result(text);
  curl_free(text);
  return result;
}

}  // namespace shell::ui
