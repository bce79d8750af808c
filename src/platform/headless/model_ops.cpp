// The control operations of the in-memory model: its state, menu clicks, window and tray events,
// navigations, dialog answers and notification clicks. Each runs on its connection's thread; whatever
// touches the model is carried to the main thread and waited for there.

#include "platform/control/request.h"
#include "platform/control/window_ops.h"
#include "platform/headless/headless_app.h"
#include "platform/headless/headless_tray.h"
#include "platform/headless/headless_window.h"
#include "platform/menu_json.h"

namespace shell::platform::headless {
namespace {

using control::bad_request;
using control::failure;
using control::ok;
using control::text_member;
using nlohmann::json;

// The answers in the array `key`, each a `T` or null (none); none when the array holds anything else.
template <class T>
std::optional<std::vector<std::optional<T>>> preset_answers(const json& request, const char* key,
                                                            bool (json::*is_answer)() const noexcept) {
  // A missing key is not an error: it yields an empty list, so the request adds no answers of that
  // kind. For example, [1, null] under "message" gives {1, none}, while [1, "x"] or a non-array
  // value gives none, which the caller turns into a bad request.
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

}  // namespace

// Every op runs on the connection's thread. Those that read or change windows, the tray or the
// menu go through `wait_on_main`, so they run on the main loop and the connection waits for the
// answer.
void HeadlessApp::add_model_ops(control::ControlOps& ops) {
  ops.add("state",
          [this](const json&) { return control::wait_on_main(*this, [this] { return state_now(); }); });
  ops.add("menu", [this](const json& request) {
    const auto id = text_member(request, "id");
    if (!id) return bad_request();
    return control::wait_on_main(*this, [this, id = *id] { return click_menu_item(id); });
  });
  control::add_window_ops(ops, *this,
                          {.event =
                               [](Window& window, control::WindowEvent event) {
                                 // The downcast relies on every window of this app being a
                                 // `HeadlessWindow`, the same assumption `state_now` makes.
                                 auto& model = static_cast<HeadlessWindow&>(window);
                                 switch (event) {
                                   case control::WindowEvent::close:
                                     model.close_requested();
                                     break;
                                   case control::WindowEvent::focus:
                                     model.focus_changed(true);
                                     break;
                                   case control::WindowEvent::blur:
                                     model.focus_changed(false);
                                     break;
                                   case control::WindowEvent::minimize:
                                     model.minimized_now();
                                     break;
                                 }
                               },
                           .navigate =
                               [](Window& window, const std::string& url) {
                                 return static_cast<HeadlessWindow&>(window).navigate_now(url);
                               }});
  ops.add("tray", [this](const json& request) {
    const auto event = text_member(request, "event");
    // `text_member` gives an optional, and a missing or non-text "event" compares unequal to both
    // literals, so it is rejected here before `*event` is read.
    if (event != "click" && event != "enter") return bad_request();
    return control::wait_on_main(
        *this, [this, kind = *event == "click" ? TrayEventKind::click : TrayEventKind::enter] {
          {
            // The tray's presence is checked under the lock, but the lock is released before
            // delivery, so the delivered event does not run with `model_mutex_` held.
            std::lock_guard lock(model_mutex_);
            if (!tray_) return failure("no tray icon");
          }
          deliver_tray_event(kind);
          return ok();
        });
  });
  ops.add("dialogs", [this](const json& request) {
    // Both arrays are validated before either is appended. A malformed "pick" therefore leaves the
    // message answers untouched as well.
    const auto messages = preset_answers<std::size_t>(request, "message", &json::is_number_unsigned);
    if (!messages) return bad_request();
    const auto picks = preset_answers<std::string>(request, "pick", &json::is_string);
    if (!picks) return bad_request();
    // Only the queued answers change here and no window is touched, so this op locks the model on
    // the connection's thread instead of waiting on the main loop.
    std::lock_guard lock(model_mutex_);
    message_answers_.insert(message_answers_.end(), messages->begin(), messages->end());
    pick_answers_.insert(pick_answers_.end(), picks->begin(), picks->end());
    return ok();
  });
  ops.add("notification", [this](const json& request) {
    std::optional<std::string> id;
    // An absent "id" means the most recent notification. A present "id" that is not text is a bad
    // request, not a fallback to that default.
    if (request.contains("id")) {
      id = text_member(request, "id");
      if (!id) return bad_request();
    }
    return control::wait_on_main(*this, [this, id] {
      std::string target;
      {
        std::lock_guard lock(model_mutex_);
        target = id.value_or(last_notification_);
      }
      // With no explicit id and no notification recorded yet, `last_notification_` is empty and
      // the click fails.
      if (target.empty()) return failure("no notification");
      deliver_notification_click(target);
      return ok();
    });
  });
}

// The application menu is searched first and the tray menu only when the id is not found there. An
// unset `enabled` therefore means the item exists in neither menu.
json HeadlessApp::click_menu_item(const std::string& id) {
  std::optional<bool> enabled;
  std::string role;
  std::shared_ptr<HeadlessTray> tray;
  {
    std::lock_guard lock(model_mutex_);
    if (MenuItem* item = find_menu_item(menu_, id)) {
      enabled = item->enabled;
      if (item->kind == MenuItemKind::predefined) role = item->role;
    }
    tray = tray_;
  }
  // `tray` is a copy taken under the lock, so the tray is asked outside `model_mutex_`.
  if (!enabled && tray) enabled = tray->item_enabled(id);
  if (!enabled) return failure("no menu item " + id);
  // A disabled item cannot be clicked.
  if (!*enabled) return failure("menu item " + id + " is disabled");
  // A predefined item with role "quit" answers the terminate request instead of reporting a click.
  if (role == "quit") {
    answer_terminate_request();
    return ok();
  }
  // Other predefined roles are accepted but deliver nothing. Only items without a predefined role
  // reach the menu-click handler.
  if (!role.empty()) return ok();
  deliver_menu_click(id);
  return ok();
}

// The windows are read first, before `model_mutex_` is taken; each `state_json` locks only that
// window's own mutex.
json HeadlessApp::state_now() {
  json windows = json::object();
  for (const auto& [label, window] : this->windows())
    windows[label] = std::static_pointer_cast<HeadlessWindow>(window)->state_json();
  std::shared_ptr<HeadlessTray> tray;
  json state = {{"ok", true}};
  {
    std::lock_guard lock(model_mutex_);
    state["menu"] = menu_json(menu_);
    state["dock"] = {{"badge", dock_badge_ ? json(*dock_badge_) : json(nullptr)}};
    tray = tray_;
  }
  state["windows"] = windows;
  // The `contains` check comes first because `operator[]` on a non-const json would insert a null
  // "main" into `windows`.
  state["window"] = windows.contains("main") ? windows["main"] : json(nullptr);
  state["tray"] = tray ? tray->state_json() : json(nullptr);
  return state;
}

}  // namespace shell::platform::headless
