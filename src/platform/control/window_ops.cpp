/*
 * Registers "window" and "navigate" on the table. Each checks its request on the connection's
 * thread, answering bad request before anything is posted, then finds the window by label on the
 * main loop and calls the backend's function there.
 */
#include "platform/control/window_ops.h"

#include <map>
#include <memory>

#include "platform/app.h"
#include "platform/control/request.h"

namespace shell::platform::control {
namespace {

// Maps an event name to its WindowEvent; a missing name, or one outside the four such as
// "maximize", gives none.
std::optional<WindowEvent> window_event(const std::optional<std::string>& name) {
  static const std::map<std::string, WindowEvent> events = {{"close", WindowEvent::close},
                                                            {"focus", WindowEvent::focus},
                                                            {"blur", WindowEvent::blur},
                                                            {"minimize", WindowEvent::minimize}};
  const auto found = name ? events.find(*name) : events.end();
  if (found == events.end()) return std::nullopt;
  return found->second;
}

}  // namespace

void add_window_ops(ControlOps& ops, App& app, WindowOps window_ops) {
  // Both operations and each closure they post hold this one shared copy of the backend's
  // functions.
  auto shared = std::make_shared<const WindowOps>(std::move(window_ops));
  ops.add("window", [&app, shared](const nlohmann::json& request) {
    const auto event = window_event(text_member(request, "event"));
    const auto label = window_label(request);
    if (!event || !label) return bad_request();
    return wait_on_main(app, [&app, shared, event = *event, label = *label] {
      auto found = app.window(label);
      // A label with no window, e.g. "settings", answers {"ok":false,"error":"no window
      // settings"}.
      if (!found) return failure("no window " + label);
      shared->event(*found, event);
      return ok();
    });
  });
  ops.add("navigate", [&app, shared](const nlohmann::json& request) {
    const auto url = text_member(request, "url");
    const auto label = window_label(request);
    if (!url || !label) return bad_request();
    return wait_on_main(app, [&app, shared, url = *url, label = *label] {
      auto found = app.window(label);
      if (!found) return failure("no window " + label);
      // This reply holds only the filter's answer, e.g. {"allowed":false}, with no "ok" member.
      return nlohmann::json{{"allowed", shared->navigate(*found, url)}};
    });
  });
}

}  // namespace shell::platform::control
