#include "ui/navigation_filter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string_view>

#include "platform/permissions.h"
#include "state/statics.h"
#include "ui/open_with_system.h"
#include "ui/page_server_watch.h"
#include "util/url.h"

namespace shell::ui {
namespace {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;
  std::string port;  // the scheme's default when the address names none
  std::string path;
};

// Hierarchical addresses ("scheme://host/path"), parsed by libcurl; none for what it refuses, such as the
// opaque forms "mailto:…" and "about:blank".
std::optional<UrlParts> parse_url(const std::string& text) {
  auto parts = util::parse_url(text, {.any_scheme = true});
  if (!parts) return std::nullopt;
  return UrlParts{parts->scheme.value_or(""), parts->host.value_or(""), parts->port.value_or(""),
                  parts->path.value_or("")};
}

// The scheme of an address libcurl does not parse, lower-cased; empty when there is none. Hand-written on
// purpose: the URL API has no way to split an opaque address. RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" /
// "." ).
std::string opaque_scheme(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
    return {};
  std::string scheme;
  for (const char c : text.substr(0, colon)) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return {};
    scheme += static_cast<char>(std::tolower(u));
  }
  return scheme;
}

bool is_embedded_origin(const UrlParts& url) {
  static const std::optional<UrlParts> local = parse_url(platform::LOCAL_ORIGIN);
  return local && url.scheme == local->scheme && url.host == local->host;
}

bool is_core_origin(const UrlParts& url, std::uint16_t core_port) {
  return url.scheme == "http" && url.host == "127.0.0.1" && url.port == std::to_string(core_port);
}

bool goes_to_system(std::string_view scheme) {
  constexpr std::array<std::string_view, 4> schemes{"http", "https", "mailto", "message"};
  return std::ranges::find(schemes, scheme) != schemes.end();
}

}  // namespace

bool allow_navigation(platform::App& app, std::uint16_t core_port, const std::string& url,
                      platform::NavigationTarget target) {
  const auto parts = parse_url(url);
  if (parts && is_embedded_origin(*parts)) {
    // The start-up page's retry button; the start-up sequence restarts the core's page server.
    if (parts->path == "/retry") {
      state::RETRY_REQUESTED.store(true);
      return false;
    }
    return true;
  }
  if (parts && is_core_origin(*parts, core_port)) {
    // Owners that cannot be told vouch for nothing: the view loads nothing from the port then.
    switch (app.loopback_listener(core_port).value_or(platform::ListenerOwner::another_user)) {
      case platform::ListenerOwner::this_user:
        return true;
      case platform::ListenerOwner::nobody:
        // The core's page server is between two runs: the page opens once the next one listens. A frame
        // inside the page or a new window never becomes the window's page.
        if (target == platform::NavigationTarget::main_frame) keep_route_until_page_server(app, url);
        return false;
      case platform::ListenerOwner::another_user:
        // Another user may hold the core's port while the core is down: the view loads nothing of theirs.
        return false;
    }
  }
  const std::string scheme = parts ? parts->scheme : opaque_scheme(url);
  if (!parts && scheme == "about" && url.substr(scheme.size()) == ":blank") return true;
  if (goes_to_system(scheme)) (void)open_with_system(app, url);
  return false;
}

}  // namespace shell::ui
