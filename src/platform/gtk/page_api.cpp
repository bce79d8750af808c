/*
 * Builds the three scripts of the page API and checks each call the bridge posts. The global sends
 * each invoke as a 'brevanto:call' DOM event that carries JSON text with a fresh numeric id, and
 * it keeps the promise pending under that id. The bridge answers each call with a 'brevanto:reply'
 * event carrying the same id. page_event_script raises 'brevanto:event' for the global's
 * listeners. read_page_call checks the posted text natively.
 */
#include "platform/gtk/page_api.h"

#include <optional>

#include "util/json_text.h"
#include "util/strict_json.h"
#include "util/url.h"

namespace shell::platform::gtk {
namespace {

// "scheme://host:port" of an address, or none for one without a host (about:blank, data:, …).
std::optional<std::string> origin_of(const std::string& url) {
  // With no port in the address the result ends in a bare colon, because the port is taken as
  // parsed and an absent one becomes an empty string.
  const auto parts = util::parse_url(url, {.any_scheme = true});
  if (!parts || !parts->scheme || !parts->host) return std::nullopt;
  return *parts->scheme + "://" + *parts->host + ":" + parts->port.value_or("");
}

}  // namespace

std::string page_global_script() {
  // An existing global is left alone. The property is frozen and non-configurable, so page scripts
  // cannot replace it. A reply whose id has no pending call is ignored. Listeners are copied
  // before dispatch, so a handler that unlistens does not make others be skipped. A throwing
  // handler is rethrown later and the rest still run. Arguments that JSON cannot stringify reject
  // at once, without ever reaching the bridge.
  return R"JS((function () {
  if (window.brevanto) return;
  var pending = new Map();
  var listeners = new Map();
  var next = 1;
  document.addEventListener('brevanto:reply', function (e) {
    var m;
    try { m = JSON.parse(e.detail); } catch (x) { return; }
    var p = pending.get(m.id);
    if (!p) return;
    pending.delete(m.id);
    if (m.ok) p.resolve(m.value); else p.reject(new Error(m.error));
  });
  document.addEventListener('brevanto:event', function (e) {
    var m;
    try { m = JSON.parse(e.detail); } catch (x) { return; }
    (listeners.get(m.event) || []).slice().forEach(function (h) {
      try { h({event: m.event, payload: m.payload}); } catch (x) { setTimeout(function () { throw x; }); }
    });
  });
  function invoke(name, args) {
    return new Promise(function (resolve, reject) {
      var id = next++;
      var text;
      try {
        text = JSON.stringify({id: id, cmd: name, args: args === undefined ? {} : args});
      } catch (x) {
        reject(new Error('the arguments are not JSON'));
        return;
      }
      pending.set(id, {resolve: resolve, reject: reject});
      document.dispatchEvent(new CustomEvent('brevanto:call', {detail: text}));
    });
  }
  function unlisten(event, handler) {
    var list = listeners.get(event) || [];
    var at = list.indexOf(handler);
    if (at >= 0) list.splice(at, 1);
  }
  function listen(event, handler) {
    if (!listeners.has(event)) listeners.set(event, []);
    listeners.get(event).push(handler);
    return function () { unlisten(event, handler); };
  }
  Object.defineProperty(window, 'brevanto', {
    value: Object.freeze({invoke: invoke, listen: listen, unlisten: unlisten}),
    enumerable: false, configurable: false, writable: false
  });
})();)JS";
}

std::string bridge_script() {
  // The id is recovered from the call text; text that does not parse leaves it null, and that
  // matches no pending call. A non-string detail is posted as '', which read_page_call refuses as
  // malformed.
  return std::string(R"JS((function () {
  var handler = window.webkit.messageHandlers[')JS") +
         BRIDGE_WORLD + R"JS('];
  function answer(id, message) {
    message.id = id;
    document.dispatchEvent(new CustomEvent('brevanto:reply', {detail: JSON.stringify(message)}));
  }
  document.addEventListener('brevanto:call', function (e) {
    var text = e.detail;
    var id = null;
    try { id = JSON.parse(text).id; } catch (x) {}
    handler.postMessage({call: typeof text === 'string' ? text : '', href: String(location.href)}).then(
      function (reply) { answer(id, {ok: true, value: JSON.parse(reply)}); },
      function (error) { answer(id, {ok: false, error: String(error && error.message !== undefined ? error.message : error)}); });
  });
})();)JS";
}

std::string page_event_script(const std::string& event, const nlohmann::json& payload) {
  // The detail is JSON text, and dumping it again as a JSON string embeds it as a quoted, escaped
  // string literal in the script, which the listener side parses back.
  const std::string detail = util::dump_json(nlohmann::json{{"event", event}, {"payload", payload}});
  return "document.dispatchEvent(new CustomEvent('brevanto:event', {detail: " +
         util::dump_json(nlohmann::json(detail)) + "}));";
}

std::expected<PageCallText, std::string> read_page_call(const std::string& call, const std::string& href,
                                                        const std::string& view_uri) {
  // The length is checked in bytes, before any parsing.
  if (call.size() > MAX_PAGE_CALL_BYTES) return std::unexpected("the call's arguments are too large");
  const auto value = util::parse_strict(call);
  if (!value || !value->is_object()) return std::unexpected("malformed call");
  const auto cmd = value->find("cmd");
  if (cmd == value->end() || !cmd->is_string()) return std::unexpected("malformed call: no command name");
  // Missing args become an empty object, while args that are present but not an object (an array,
  // null) are refused. The call's id is never checked here.
  nlohmann::json args = nlohmann::json::object();
  if (const auto given = value->find("args"); given != value->end()) {
    if (!given->is_object()) return std::unexpected("malformed call: the arguments are not an object");
    args = *given;
  }
  // The page that called is no longer the one shown: its call goes nowhere.
  const auto from = origin_of(href);
  const auto shown = origin_of(view_uri);
  if (href != view_uri && (!from || !shown || *from != *shown))
    return std::unexpected("the calling page is no longer shown");
  return PageCallText{cmd->get<std::string>(), std::move(args), href};
}

}  // namespace shell::platform::gtk
