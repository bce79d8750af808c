#pragma once
// Routes: paths of the core's pages ("/", "/app/settings", "/thread/12", "/?find=…"), always joined to the
// core's origin http://127.0.0.1:<port>/.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell::ui {

// The route itself when it starts with "/", does not start with "//", holds no backslash, is valid UTF-8 and
// holds no control character or line break (it is written as one line to files and logs); else "/".
// Queries, fragments, dots and percent signs pass unchecked. Any thread.
std::string sanitize_route(std::string_view route);

// The route of a notification that names none.
std::string default_notice_url();

// The core's address for the route: the sanitised route resolved against "http://127.0.0.1:<port>/".
// None when the base or the resolved address does not parse.
std::optional<std::string> core_page_url(std::uint16_t port, std::string_view route);

}  // namespace shell::ui
