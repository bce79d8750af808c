// The test controls of the desktop backend: its windows as the shared operations see them, "menu" with a
// "role" (a predefined item of a window's menu bar) besides the shared "menu", and the two operations of the
// real web view: "eval" and "snapshot". Each operation runs on its connection's thread and waits for the
// main loop.

#include "platform/control/reply_slot.h"
#include "platform/control/request.h"
#include "platform/control/test_controls.h"
#include "platform/gtk/gtk_app.h"
#include "platform/gtk/gtk_window.h"
#include "util/timing.h"

namespace shell::platform::gtk {
namespace {

using control::bad_request;
using control::failure;
using control::ok;
using control::text_member;
using nlohmann::json;

// Runs `start` on the main loop with the named window; it answers later through the slot it is given.
json wait_for_window(GtkApp& app, const json& request,
                     std::function<void(GtkWebWindow&, std::shared_ptr<control::ReplySlot>)> start) {
  const auto label = control::window_label(request);
  if (!label) return bad_request();
  auto slot = std::make_shared<control::ReplySlot>();
  auto guard = std::make_shared<control::DroppedGuard>(slot);
  if (!app.post_to_main([&app, label = *label, slot, guard, start = std::move(start)] {
        guard->ran();
        auto window = std::static_pointer_cast<GtkWebWindow>(app.window(label));
        if (!window) return slot->set(failure("no window " + label));
        start(*window, slot);
      }))
    return failure("the event loop has ended");
  guard.reset();
  return slot->wait(util::scaled_timeout(util::CONTROL_REPLY_WAIT)).value_or(failure("no answer"));
}

json eval_op(GtkApp& app, const json& request) {
  const auto js = text_member(request, "js");
  const auto await_result = request.find("await");
  if (!js || (await_result != request.end() && !await_result->is_boolean())) return bad_request();
  const bool awaited = await_result != request.end() && await_result->get<bool>();
  return wait_for_window(app, request, [js = *js, awaited](GtkWebWindow& window, auto slot) {
    window.evaluate(js, awaited, [slot](std::expected<json, std::string> result) {
      slot->set(result ? json{{"ok", true}, {"value", *result}} : failure(result.error()));
    });
  });
}

json snapshot_op(GtkApp& app, const json& request) {
  const auto path = text_member(request, "path");
  const auto whole = request.find("whole");
  if (!path || path->empty() || (whole != request.end() && !whole->is_boolean())) return bad_request();
  // "whole": the window with its menu bar, as GTK draws it, instead of the web view's own picture.
  if (whole != request.end() && whole->get<bool>())
    return wait_for_window(app, request, [path = *path](GtkWebWindow& window, auto slot) {
      auto result = window.snapshot_window(path);
      slot->set(result ? ok() : failure(result.error()));
    });
  return wait_for_window(app, request, [path = *path](GtkWebWindow& window, auto slot) {
    window.snapshot(path, [slot](std::expected<void, std::string> result) {
      slot->set(result ? ok() : failure(result.error()));
    });
  });
}

}  // namespace

nlohmann::json GtkApp::window_state(Window& window) {
  return static_cast<GtkWebWindow&>(window).state_json();
}

void GtkApp::window_event(Window& window, control::WindowEvent event) {
  auto& gtk_window = static_cast<GtkWebWindow&>(window);
  switch (event) {
    case control::WindowEvent::close:
      gtk_window.close_requested();
      break;
    case control::WindowEvent::focus:
      gtk_window.on_focus(true);
      break;
    case control::WindowEvent::blur:
      gtk_window.on_focus(false);
      break;
    case control::WindowEvent::minimize:
      gtk_window.on_window_state(1u << 1);  // iconified
      break;
  }
}

bool GtkApp::navigate(Window& window, const std::string& url) {
  return static_cast<GtkWebWindow&>(window).navigate_now(url);
}

void GtkApp::add_backend_ops(control::ControlOps& ops) {
  ops.add("eval", [this](const json& request) { return eval_op(*this, request); });
  ops.add("snapshot", [this](const json& request) { return snapshot_op(*this, request); });
  ops.add("menu", [this](const json& request) {
    // {"role": …}: the predefined item of that role in the window's menu bar, chosen as a click would.
    if (const auto role = text_member(request, "role"))
      return wait_for_window(*this, request, [role = *role](GtkWebWindow& window, auto slot) {
        slot->set(window.choose_predefined_item(role) ? ok() : failure("no menu item " + role));
      });
    return control::click_menu_op(*this, request);
  });
}

}  // namespace shell::platform::gtk
