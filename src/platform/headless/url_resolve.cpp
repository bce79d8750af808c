/*
 * Resolves a page URL against a base with libcurl's URL API. A string that already begins with a
 * valid scheme is returned unchanged, while anything else is joined to the base, or to the local
 * origin's root when the base is empty. Any failure to parse or join yields an empty string.
 */
#include <curl/curl.h>

#include <memory>

#include "platform/headless/headless_window.h"
#include "platform/permissions.h"

namespace shell::platform::headless {
namespace {

bool has_scheme(const std::string& url) {
  const auto colon = url.find(':');
  // No colon, or a colon in the first position, means there is no scheme. So "/page" and ":x" are
  // resolved against the base, while "about:blank" is kept as is.
  if (colon == std::string::npos || colon == 0) return false;
  auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!is_alpha(url[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = url[i];
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

std::string resolve_page_url(const std::string& url, const std::string& base) {
  if (has_scheme(url)) return url;
  const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  if (!handle) return {};
  const std::string from = base.empty() ? std::string(LOCAL_ORIGIN) + "/" : base;
  if (curl_url_set(handle.get(), CURLUPART_URL, from.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return {};
  // Setting a second URL on a handle that already holds one makes curl resolve it against the
  // first. `CURLU_NON_SUPPORT_SCHEME` lets schemes curl itself does not handle pass.
  if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return {};
  char* joined = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_URL, &joined, 0) != CURLUE_OK) return {};
  std::string result(joined);
  curl_free(joined);
  return result;
}

}  // namespace shell::platform::headless
