// The requests of the control socket. Each runs on its connection's thread; whatever touches the model is
// carried to the main thread and waited for there.

#include <unistd.h>

#include <filesystem>

#include "platform/headless/headless_app.h"
#include "platform/headless/headless_tray.h"
#include "platform/headless/headless_window.h"
#include "platform/headless/menu_json.h"
#include "platform/headless/reply_slot.h"
#include "platform/linux/asset_protocol.h"
#include "util/json_text.h"
#include "util/strict_json.h"
#include "util/timing.h"

namespace shell::platform::headless {
namespace {

using nlohmann::json;

// Every error reply has this shape; OK is the plain success reply.
json failure(const std::string& error) { return {{"ok", false}, {"error", error}}; }
const json OK = {{"ok", true}};

// The string member `key`, or none when it is missing or not a string.
std::optional<std::string> text_member(const json& request, const char* key) {
  const auto it = request.find(key);
  if (it == request.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// An empty array gives an empty list; any element that is not a string makes the whole member
// invalid.
std::optional<std::vector<std::string>> text_list(const json& request, const char* key) {
  const auto it = request.find(key);
  if (it == request.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& value : *it) {
    if (!value.is_string()) return std::nullopt;
    out.push_back(value.get<std::string>());
  }
  return out;
}

// The window label a request names ("main" when it names none); none when "window" is not a string.
std::optional<std::string> window_label(const json& request) {
  if (!request.contains("window")) return "main";
  return text_member(request, "window");
}

// The working directory passed to a second-instance handler, or an empty string when it cannot be
// read.
std::string current_dir() {
  std::error_code error;
  auto cwd = std::filesystem::current_path(error);
  return error ? std::string() : cwd.string();
}

const json BAD_REQUEST = failure("bad request");

}  // namespace

std::string HeadlessApp::handle_control_line(const std::string& line) {
  // Read with the strict reader's depth limit: a request nested without end is refused, never copied or
  // walked. A repeated key keeps its later value.
  const util::StrictJsonOptions options{
      .duplicate_allowed = [](std::size_t, const std::string&) { return true; }};
  const auto request = util::parse_strict(line, options);
  // A line that does not parse, or parses to anything but an object, gets the bad request reply;
  // so does an object without a string op.
  if (!request || !request->is_object()) return util::dump_json(BAD_REQUEST);
  const auto op = text_member(*request, "op");
  if (!op) return util::dump_json(BAD_REQUEST);
  return util::dump_json(control_op(*op, *request));
}

// Runs fn on the main loop and blocks the calling connection thread for its result. After a
// successful post the local guard share is dropped, leaving the posted task its only holder; if no
// value arrives within the scaled wait, the reply is "no answer".
json HeadlessApp::wait_on_main(std::function<json()> fn) {
  auto slot = std::make_shared<ReplySlot>();
  auto guard = std::make_shared<DroppedGuard>(slot);
  if (!loop_.post([slot, guard, fn = std::move(fn)] {
        guard->ran();
        slot->set(fn());
      }))
    return failure("the event loop has ended");
  guard.reset();
  return slot->wait(util::scaled_timeout(util::CONTROL_REPLY_WAIT)).value_or(failure("no answer"));
}

// Ops are matched by exact name; anything unmatched, including a different letter case, gets
// "unknown op".
json HeadlessApp::control_op(const std::string& op, const json& request) {
  if (op == "state") return op_state();
  if (op == "menu") return op_menu(request);
  if (op == "window") return op_window(request);
  if (op == "invoke") return op_invoke(request);
  if (op == "dialogs") return op_dialogs(request);
  if (op == "notification") return op_notification(request);
  if (op == "intent") return op_intent(request);
  if (op == "system_quit") {
    // The reply lacks "answer" only when wait_on_main failed, for example after the loop stopped
    // or the wait ran out.
    const json reply = wait_on_main([this] { return json{{"answer", answer_terminate_request()}}; });
    // The application is already ending: the request is answered "now", as the loop would have answered it.
    if (!reply.contains("answer") && loop_.stopped()) return {{"answer", "now"}};
    return reply;
  }
  // Only when delivery reports the exit as not prevented is end_loop called; the reply tells which
  // happened.
  if (op == "exit_requested")
    return wait_on_main([this] {
      RunEvent event{.kind = RunEventKind::exit_requested};
      const bool prevented = deliver_run_event(event);
      if (!prevented) end_loop(0);
      return json{{"ok", true}, {"prevented", prevented}};
    });
  if (op == "reopen")
    return wait_on_main([this] {
      RunEvent event{.kind = RunEventKind::reopen};
      deliver_run_event(event);
      return OK;
    });
  // The list is checked on the connection thread, so a bad request never reaches the main loop.
  if (op == "open_urls") {
    auto urls = text_list(request, "urls");
    if (!urls) return BAD_REQUEST;
    return wait_on_main([this, urls = std::move(*urls)] {
      RunEvent event{.kind = RunEventKind::opened, .urls = urls};
      deliver_run_event(event);
      return OK;
    });
  }
  if (op == "second_instance") {
    auto args = text_list(request, "args");
    if (!args) return BAD_REQUEST;
    return wait_on_main([this, args = std::move(*args)] {
      // Without a second_instance handler the request still succeeds and does nothing.
      if (auto second = handler(&Handlers::second_instance)) second(*this, args, current_dir());
      return OK;
    });
  }
  if (op == "navigate") {
    const auto url = text_member(request, "url");
    // Without a window member the main window is targeted; an unknown label answers with a
    // failure, while a refused navigation answers with allowed false.
    const auto label = window_label(request);
    if (!url || !label) return BAD_REQUEST;
    return wait_on_main([this, url = *url, label = *label] {
      auto found = std::static_pointer_cast<HeadlessWindow>(window(label));
      if (!found) return failure("no window " + label);
      return json{{"allowed", found->navigate_now(url)}};
    });
  }
  if (op == "tray") {
    const auto event = text_member(request, "event");
    // A missing or non-string event compares unequal to both names, so it is a bad request too.
    if (event != "click" && event != "enter") return BAD_REQUEST;
    return wait_on_main([this, kind = *event == "click" ? TrayEventKind::click : TrayEventKind::enter] {
      {
        std::lock_guard lock(model_mutex_);
        if (!tray_) return failure("no tray icon");
      }
      if (auto tray = handler(&Handlers::tray)) tray(*this, kind);
      return OK;
    });
  }
  if (op == "fetch") {
    // What the web view would load for an embedded page address.
    const auto url = text_member(request, "url");
    // The prefix test keeps the slash: for the origin followed by /app/main.js, the asset path
    // served is /app/main.js. This op runs on the connection thread, not the main loop.
    const std::string origin = std::string(LOCAL_ORIGIN) + "/";
    if (!url) return BAD_REQUEST;
    if (url->rfind(origin, 0) != 0) return failure("not an embedded page");
    const auto response =
        linux::serve_asset(config_.assets, config_.content_security_policy, url->substr(origin.size() - 1));
    return {{"ok", true},
            {"status", response.status},
            {"mime", response.mime},
            {"csp", response.content_security_policy},
            {"body", response.body}};
  }
  return failure("unknown op");
}

json HeadlessApp::op_menu(const json& request) {
  const auto id = text_member(request, "id");
  if (!id) return BAD_REQUEST;
  return wait_on_main([this, id = *id] { return click_menu_item(id); });
}

// Runs on the main loop. The app menu is searched first and the tray menu only when the id is not
// found there, so an id in both resolves to the app menu item.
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
  if (!enabled && tray) enabled = tray->item_enabled(id);
  if (!enabled) return failure("no menu item " + id);
  // A disabled item cannot be clicked.
  if (!*enabled) return failure("menu item " + id + " is disabled");
  // A predefined quit item answers the terminate request itself; any other predefined role is
  // accepted without reaching the menu handler.
  if (role == "quit") {
    answer_terminate_request();
    return OK;
  }
  if (!role.empty()) return OK;
  if (auto menu = handler(&Handlers::menu)) menu(*this, id);
  return OK;
}

json HeadlessApp::op_window(const json& request) {
  const auto event = text_member(request, "event");
  const auto label = window_label(request);
  // Events are validated here so that window_event_now can treat anything not close, focus or blur
  // as minimize.
  if (!event || !label ||
      (*event != "close" && *event != "focus" && *event != "blur" && *event != "minimize"))
    return BAD_REQUEST;
  return wait_on_main([this, event = *event, label = *label] { return window_event_now(label, event); });
}

json HeadlessApp::window_event_now(const std::string& label, const std::string& event) {
  auto found = std::static_pointer_cast<HeadlessWindow>(window(label));
  if (!found) return failure("no window " + label);
  if (event == "close")
    found->close_requested();
  else if (event == "focus")
    found->focus_changed(true);
  else if (event == "blur")
    found->focus_changed(false);
  else
    found->minimized_now();
  return OK;
}

// Both arrays are parsed fully before anything is queued, so one bad entry leaves both queues
// untouched. Answers append after those not yet used; null queues a dismissal, and message answers
// must be non-negative integers.
json HeadlessApp::op_dialogs(const json& request) {
  std::vector<std::optional<std::size_t>> messages;
  std::vector<std::optional<std::string>> picks;
  if (const auto it = request.find("message"); it != request.end()) {
    if (!it->is_array()) return BAD_REQUEST;
    for (const auto& answer : *it) {
      if (answer.is_null())
        messages.emplace_back();
      else if (answer.is_number_unsigned())
        messages.emplace_back(answer.get<std::size_t>());
      else
        return BAD_REQUEST;
    }
  }
  if (const auto it = request.find("pick"); it != request.end()) {
    if (!it->is_array()) return BAD_REQUEST;
    for (const auto& answer : *it) {
      if (answer.is_null())
        picks.emplace_back();
      else if (answer.is_string())
        picks.emplace_back(answer.get<std::string>());
      else
        return BAD_REQUEST;
    }
  }
  // Unlike most ops this updates the model from the connection thread, relying only on the model
  // lock.
  std::lock_guard lock(model_mutex_);
  message_answers_.insert(message_answers_.end(), messages.begin(), messages.end());
  pick_answers_.insert(pick_answers_.end(), picks.begin(), picks.end());
  return OK;
}

json HeadlessApp::op_notification(const json& request) {
  std::optional<std::string> id;
  // An id member must be a string; without one the last delivered notification is targeted, and
  // with none delivered yet the target is empty and the op fails.
  if (request.contains("id")) {
    id = text_member(request, "id");
    if (!id) return BAD_REQUEST;
  }
  return wait_on_main([this, id] {
    std::string target;
    {
      std::lock_guard lock(model_mutex_);
      target = id.value_or(last_notification_);
    }
    if (target.empty()) return failure("no notification");
    if (auto click = handler(&Handlers::notification_click)) click(*this, target);
    return OK;
  });
}

json HeadlessApp::op_intent(const json& request) {
  // Without an intent handler the op reads as unknown, exactly as an unlisted op would.
  auto intent = handler(&Handlers::intent);
  if (!intent) return failure("unknown op");
  const auto action = text_member(request, "action");
  if (!action) return BAD_REQUEST;
  // Runs here, on the connection's thread: an intent may block for a long time.
  return {{"ok", true}, {"value", intent(*action, request.value("arg", json(nullptr)))}};
}

// Window states and the menu are read under the model lock in one step; the tray is read after
// release, through its own state_json. The window member repeats the main window's state, or is
// null without one.
json HeadlessApp::op_state() {
  return wait_on_main([this] {
    json windows = json::object();
    std::shared_ptr<HeadlessTray> tray;
    json state = {{"ok", true}};
    {
      std::lock_guard lock(model_mutex_);
      for (const auto& [label, window] : windows_) windows[label] = window->state_json();
      state["menu"] = menu_json(menu_);
      state["dock"] = {{"badge", dock_badge_ ? json(*dock_badge_) : json(nullptr)}};
      tray = tray_;
    }
    state["windows"] = windows;
    state["window"] = windows.contains("main") ? windows["main"] : json(nullptr);
    state["tray"] = tray ? tray->state_json() : json(nullptr);
    return state;
  });
}

}  // namespace shell::platform::headless
