#pragma once
// The page-side API of the desktop backend. A page's top frame gets the global `window.brevanto` in its own
// script world:
//   brevanto.invoke(name, args) -> Promise, resolved with the command's JSON value or rejected with an Error
//                                  whose message is the refusal or failure text;
//   brevanto.listen(event, handler) -> function that stops listening; handler({event, payload});
//   brevanto.unlisten(event, handler).
// The global hands each call, as JSON text, to a bridge script that runs in an isolated script world of the
// top frame only; the bridge adds the page's location and posts it to the native message handler, which is
// registered in that world alone, so no frame and no page script ever sees the handler itself. The native
// side checks the call (`read_page_call`) and then the capability, before the shell's handler sees it.

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>

namespace shell::platform::gtk {

// The isolated script world of the bridge, which is also the message handler's name.
inline constexpr const char* BRIDGE_WORLD = "brevanto-bridge";
// A call whose JSON text is longer is refused unread.
inline constexpr std::size_t MAX_PAGE_CALL_BYTES = 1024 * 1024;

// The global, injected into the page's own world of every top frame at document start.
std::string page_global_script();
// The bridge, injected into the isolated world of every top frame at document start.
std::string bridge_script();
// A script that delivers one page event to the global's listeners.
std::string page_event_script(const std::string& event, const nlohmann::json& payload);

struct PageCallText {
  std::string command;
  nlohmann::json args;
  std::string href;  // the calling page's location
};

// Reads one call as the bridge posts it: `call` is the JSON text {"id":…, "cmd": text, "args": object}
// (args may be missing), `href` the page's location, `view_uri` the address the web view shows now. Refuses
// an oversized, malformed or non-object call, and a call whose page is no longer the one shown (another
// origin than the view's). Pure; any thread.
std::expected<PageCallText, std::string> read_page_call(const std::string& call, const std::string& href,
                                                        const std::string& view_uri);

}  // namespace shell::platform::gtk
