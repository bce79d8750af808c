#pragma once
// App links of the URL scheme "brevanto" ("brevanto://open/today", "brevanto://thread/42",
// "brevanto://search?q=…") and the second launch of the executable: both turn the first link they understand
// into a route of the core's page and open it, or keep it for setup while the shared state does not exist.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"

namespace shell::bridge {

// The route of a link: "open" with a view name (see `route_for_view`), "thread" with 1 to 18 ASCII digits
// ("/thread/<digits>"), "search" with no path (`search_route` of its first "q", the empty text without one).
// Leading slashes of the path are ignored; the scheme's letters may be in any case, everything else is exact.
// None for anything else: not an absolute URL, another scheme, no host, an unknown host, a path that does not
// fit. Pure; any thread.
std::optional<std::string> parse_app_link(std::string_view text);

// "today" → "/", "waiting" → "/?view=awaiting_me", "deadlines" → "/?view=facts"; case-sensitive; none for any
// other name. Pure; any thread.
std::optional<std::string> route_for_view(std::string_view name);

// "/?find=" and the text, form-urlencoded: white space trimmed from both ends, control characters
// (U+0000-U+001F, U+007F-U+009F) dropped, at most 200 characters kept. Invalid UTF-8 becomes U+FFFD. Pure;
// any thread.
std::string search_route(std::string_view text);

// The form-decoded value of the first "&"-separated pair of `query` whose decoded name is exactly "q" ("+" is
// a space, "%XX" a byte, invalid UTF-8 becomes U+FFFD); none when no pair is named "q". Pure; any thread.
std::optional<std::string> find_q_param(std::string_view query);

// Without a route: shows window "main". With one and the shared state present: `ui::open_route`. With one
// before setup has stored the shared state: the route replaces `EARLY_ROUTE` and the window is not
// shown. The look for the state and the write of EARLY_ROUTE are one step under EARLY_ROUTE's lock, and setup
// stores the state under that lock too, so a link is never lost between the two. Any thread.
void open_link_route(platform::App& app, std::optional<std::string> route);

// `open_link_route` with the route of the first of `texts` that `parse_app_link` maps (none when no text
// does). Used for the run event of opened URLs. Any thread.
void open_first_link(platform::App& app, const std::vector<std::string>& texts);

// The single-instance handler: a second launch's arguments (the executable's path first) go through
// `open_first_link`; a plain second launch thus brings the window to the front. `cwd` is not used. Called on
// the listener thread of the single-instance facility.
void on_second_instance(platform::App& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace shell::bridge
