// Control-socket request lines, through the table of operations with operations that read their members the
// way the real ones do.
#include "fuzz_input.h"
#include "platform/control/control_ops.h"
#include "platform/control/request.h"
#include "util/strict_json.h"

using namespace shell::platform;

namespace {

// Built once, on the first call, by the static's initializer lambda; every run then goes through
// the same four operations.
const control::ControlOps& table() {
  static const control::ControlOps ops = [] {
    control::ControlOps made;
    made.add("navigate", [](const nlohmann::json& request) -> nlohmann::json {
      const auto url = control::text_member(request, "url");
      if (!url) return control::bad_request();
      // When `text_member` finds a url, the reply says "allowed" only for a non-empty one; without
      // a url the reply is the bad-request one.
      return {{"allowed", !url->empty()}};
    });
    made.add("open_urls", [](const nlohmann::json& request) -> nlohmann::json {
      const auto urls = control::text_list(request, "urls");
      if (!urls) return control::bad_request();
      return {{"ok", true}, {"count", urls->size()}};
    });
    made.add("window", [](const nlohmann::json& request) -> nlohmann::json {
      const auto label = control::window_label(request);
      const auto event = control::text_member(request, "event");
      // Both a window label and an "event" member are needed; either one missing gives the
      // bad-request reply.
      if (!label || !event) return control::bad_request();
      return control::ok();
    });
    made.add("invoke", [](const nlohmann::json& request) -> nlohmann::json {
      const auto cmd = control::text_member(request, "cmd");
      if (!cmd) return control::bad_request();
      const nlohmann::json* args = shell::util::json_member(request, "args");
      // "args" may be absent: `json_member` then gives a null pointer, and the reply's value is
      // JSON null.
      return {{"ok", true}, {"value", args == nullptr ? nlohmann::json() : *args}};
    });
    return made;
  }();
  return ops;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(shell::fuzz::as_text(data, size));
  const std::string reply = table().handle_line(line);
  // Whatever the line holds, even an empty one, `handle_line` must answer with text that
  // `parse_strict` reads as one value.
  shell::fuzz::expect(shell::util::parse_strict(reply).has_value(), "every reply is one JSON value");
  return 0;
}
