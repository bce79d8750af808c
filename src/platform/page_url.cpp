/*
 * Turns a window's or a navigation's url into the address to load: an address with a scheme passes
 * unchanged, and anything else is resolved against the base.
 */
#include "platform/page_url.h"

#include "platform/permissions.h"
#include "util/url.h"

namespace shell::platform {
namespace {

// A scheme is a letter followed by letters, digits, '+', '-' or '.', up to the first colon;
// "index.html" has no colon and "1x:y" starts with a digit, so both are resolved instead.
bool has_scheme(const std::string& url) {
  const auto colon = url.find(':');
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
  // With no base, references resolve under the embedded origin's root.
  const std::string from = base.empty() ? std::string(LOCAL_ORIGIN) + "/" : base;
  return util::resolve_url(from, url, {.any_scheme = true}).value_or("");
}

}  // namespace shell::platform
