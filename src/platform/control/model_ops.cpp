// The operations on the model every backend keeps: its state, menu clicks, tray events, dialog answers and
// notification clicks. Each runs on its connection's thread; whatever touches the model is carried to the
// main thread and waited for there.

#include "platform/control/app_ops.h"
#include "platform/control/control_server.h"
#include "platform/control/request.h"
#include "platform/control/test_controls.h"
#include "util/json_text.h"

namespace shell::platform::control {
namespace {

using nlohmann::json;

// The answers in the array `key`, each a `T` or null (none); none when the array holds anything else.
template <class T>
std::optional<std::vector<std::optional<T>>> preset_answers(const json& request, const char* key,
                                                            bool (json::*is_answer)() const noexcept) {
  std::vector<std::optional<T>> answers;
  const auto it = request.find(key);
  if (it == request.end()) return answers;
  if (!it->is_array()) return std::nullopt;
  for (const auto& answer : *it) {
    if (answer.is_null())
      answers.emplace_back();
    else if ((answer.*is_answer)())
      answers.emplace_back(answer.get<T>());
    else
      return std::nullopt;
  }
  return answers;
}

// The model as the main thread saw it at one moment; the menus come as the texts the model keeps.
struct StateParts {
  std::optional<std::string> backend;
  json dock;
  std::shared_ptr<const std::string> menu;
  std::shared_ptr<const std::string> tray;
  json windows = json::object();
};

// The reply to "state": one object whose keys are in the JSON writer's (sorted) order. Written by hand on
// purpose: the menus are texts already, and a JSON value cannot hold a text as it is.
std::string state_text(const StateParts& parts) {
  const auto main = parts.windows.find("main");
  std::string text = "{";
  if (parts.backend) text += "\"backend\":" + util::dump_json(json(*parts.backend)) + ",";
  text += "\"dock\":" + util::dump_json(parts.dock);
  text += ",\"menu\":" + *parts.menu;
  text += ",\"ok\":true,\"tray\":" + *parts.tray;
  text += ",\"window\":" + (main == parts.windows.end() ? std::string("null") : util::dump_json(*main));
  text += ",\"windows\":" + util::dump_json(parts.windows) + "}";
  return text;
}

std::string state_op(AppBase& app, TestControls& controls) {
  auto parts = std::make_shared<StateParts>();
  const json done = wait_on_main(app, [&app, &controls, parts] {
    parts->backend = controls.backend_name();
    parts->dock = app.dock_state();
    parts->menu = app.menu_state();
    parts->tray = app.tray_state();
    for (const auto& [label, window] : app.windows()) parts->windows[label] = controls.window_state(*window);
    return ok();
  });
  // The parts were written before the answer was handed over; without an answer they are never read.
  if (!done.value("ok", false)) return util::dump_json(done);
  return state_text(*parts);
}

void add_model_ops(ControlOps& ops, AppBase& app, TestControls& controls) {
  ops.add_text("state", [&app, &controls](const json&) { return state_op(app, controls); });
  ops.add("menu", [&app](const json& request) { return click_menu_op(app, request); });
  add_window_ops(
      ops, app,
      {.event = [&controls](Window& window, WindowEvent event) { controls.window_event(window, event); },
       .navigate = [&controls](Window& window,
                               const std::string& url) { return controls.navigate(window, url); }});
  ops.add("tray", [&app](const json& request) {
    const auto event = text_member(request, "event");
    if (event != "click" && event != "enter") return bad_request();
    return wait_on_main(app, [&app, kind = *event == "click" ? TrayEventKind::click : TrayEventKind::enter] {
      if (!app.has_tray()) return failure("no tray icon");
      app.deliver_tray_event(kind);
      return ok();
    });
  });
  ops.add("dialogs", [&app](const json& request) {
    auto messages = preset_answers<std::size_t>(request, "message", &json::is_number_unsigned);
    if (!messages) return bad_request();
    auto picks = preset_answers<std::string>(request, "pick", &json::is_string);
    if (!picks) return bad_request();
    app.preset_dialog_answers(std::move(*messages), std::move(*picks));
    return ok();
  });
  ops.add("notification", [&app](const json& request) {
    std::optional<std::string> id;
    if (request.contains("id")) {
      id = text_member(request, "id");
      if (!id) return bad_request();
    }
    return wait_on_main(app, [&app, id] {
      const std::string target = id.value_or(app.last_notification());
      if (target.empty()) return failure("no notification");
      app.deliver_notification_click(target);
      return ok();
    });
  });
}

// The table and the socket serving it; the socket goes first.
class ServedControls final : public ControlChannel {
 public:
  ControlOps ops;
  std::unique_ptr<ControlServer> server;
  void drain(std::chrono::milliseconds limit) override { server->drain(limit); }
};

}  // namespace

json click_menu_op(AppBase& app, const json& request) {
  const auto id = text_member(request, "id");
  if (!id) return bad_request();
  return wait_on_main(app, [&app, id = *id] {
    const auto clicked = app.click_menu_item(id);
    return clicked ? ok() : failure(clicked.error());
  });
}

std::expected<std::unique_ptr<ControlChannel>, std::string> serve_test_controls(
    const std::filesystem::path& path, AppBase& app, TestControls& controls) {
  auto served = std::make_unique<ServedControls>();
  add_app_ops(served->ops, app);
  add_model_ops(served->ops, app, controls);
  controls.add_backend_ops(served->ops);
  auto server = ControlServer::start(
      path, [ops = &served->ops](const std::string& line) { return ops->handle_line(line); });
  if (!server) return std::unexpected(server.error());
  served->server = std::move(*server);
  return served;
}

}  // namespace shell::platform::control
