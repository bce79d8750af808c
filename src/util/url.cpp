/*
 * Wraps libcurl's URL API. Each call makes a fresh CURLU handle, held by a unique_ptr that frees
 * it on every return path. It sets the address and then reads parts back as owned strings.
 */
#include "util/url.h"

#include <curl/curl.h>

#include <memory>

namespace shell::util {
namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

unsigned flags_of(UrlOptions options) {
  return (options.any_scheme ? CURLU_NON_SUPPORT_SCHEME : 0u) |
         (options.allow_space ? CURLU_ALLOW_SPACE : 0u);
}

bool set_url(CURLU* url, std::string_view text, UrlOptions options) {
  // Copied into a std::string to get a NUL-terminated C string, so an embedded NUL ends what
  // libcurl reads.
  const std::string input(text);
  return curl_url_set(url, CURLUPART_URL, input.c_str(), flags_of(options)) == CURLUE_OK;
}

std::optional<std::string> get_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  // An error or a missing part gives none; the libcurl string is copied, then released with
  // curl_free.
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view text, UrlOptions options) {
  const UrlHandle url(curl_url(), &curl_url_cleanup);
  if (!url || !set_url(url.get(), text, options)) return std::nullopt;
  return UrlParts{get_part(url.get(), CURLUPART_SCHEME), get_part(url.get(), CURLUPART_HOST),
                  get_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT),
                  get_part(url.get(), CURLUPART_PATH), get_part(url.get(), CURLUPART_QUERY)};
}

std::optional<std::string> resolve_url(std::string_view base, std::string_view reference,
                                       UrlOptions options) {
  const UrlHandle url(curl_url(), &curl_url_cleanup);
  // Setting a reference on a handle that holds an address resolves it against that address.
  if (!url || !set_url(url.get(), base, options) || !set_url(url.get(), reference, options))
    return std::nullopt;
  // libcurl writes out the whole resolved address again.
  return get_part(url.get(), CURLUPART_URL);
}

}  // namespace shell::util
