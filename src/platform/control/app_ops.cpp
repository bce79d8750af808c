// Each operation runs on its connection's thread; whatever touches the application is carried to the main
// thread and waited for there.

#include "platform/control/app_ops.h"

#include <filesystem>

#include "platform/control/reply_slot.h"
#include "platform/control/request.h"
#include "platform/linux/asset_protocol.h"
#include "util/timing.h"

namespace shell::platform::control {
namespace {

using nlohmann::json;

std::string current_dir() {
  std::error_code error;
  auto cwd = std::filesystem::current_path(error);
  return error ? std::string() : cwd.string();
}

// The value goes out with its keys in the order the command built them, as the page would receive it.
nlohmann::ordered_json reply_json(const PageReply& reply) {
  if (reply) return {{"ok", true}, {"value", *reply}};
  return failure(reply.error());
}

// A page command as a page of the named window would invoke it: the permission check, then the shell's
// handler, whose answer may come later from any thread.
nlohmann::ordered_json invoke(AppBase& app, const json& request) {
  const auto cmd = request.find("cmd");
  const auto args = request.find("args");
  const auto origin = request.find("origin");
  const auto label = request.find("window");
  if (cmd == request.end() || !cmd->is_string() || (args != request.end() && !args->is_object()) ||
      (origin != request.end() && !origin->is_string()) || (label != request.end() && !label->is_string()))
    return bad_request();
  auto slot = std::make_shared<ReplySlot>();
  auto guard = std::make_shared<DroppedGuard>(slot);
  if (!app.post_to_main([&app, request, slot, guard] {
        guard->ran();
        std::optional<std::string> origin;
        if (request.contains("origin")) origin = request["origin"].get<std::string>();
        app.dispatch_page_call(request["cmd"].get<std::string>(), request.value("args", json::object()),
                               request.value("window", std::string("main")), std::move(origin),
                               [slot](PageReply reply) { slot->set(reply_json(reply)); });
      }))
    return failure("the event loop has ended");
  guard.reset();
  // The handler may answer later from another thread; the main loop goes on meanwhile.
  return slot->wait(util::scaled_timeout(util::CONTROL_REPLY_WAIT)).value_or(failure("no answer"));
}

json system_quit(AppBase& app) {
  const json reply = wait_on_main(app, [&app] { return json{{"answer", app.answer_terminate_request()}}; });
  // The application is already ending: the request is answered "now", as the loop would have answered it.
  if (!reply.contains("answer") && app.loop_ended()) return {{"answer", "now"}};
  return reply;
}

json exit_requested(AppBase& app) {
  return wait_on_main(app, [&app] {
    RunEvent event{.kind = RunEventKind::exit_requested};
    const bool prevented = app.deliver_run_event(event);
    if (!prevented) app.end_loop(0);
    return json{{"ok", true}, {"prevented", prevented}};
  });
}

json run_event(AppBase& app, RunEvent event) {
  return wait_on_main(app, [&app, event = std::move(event)]() mutable {
    app.deliver_run_event(event);
    return ok();
  });
}

json intent(AppBase& app, const json& request) {
  auto handler = app.intent_handler();
  if (!handler) return failure("unknown op");
  const auto action = text_member(request, "action");
  if (!action) return bad_request();
  // Runs here, on the connection's thread: an intent may block for a long time.
  const auto answer = handler(*action, request.value("arg", json(nullptr)));
  if (!answer) return failure(answer.error());
  return {{"ok", true}, {"value", *answer}};
}

// What the web view would load for an embedded page address.
json fetch(const AppBase& app, const json& request) {
  const auto url = text_member(request, "url");
  const std::string origin = std::string(LOCAL_ORIGIN) + "/";
  if (!url) return bad_request();
  if (url->rfind(origin, 0) != 0) return failure("not an embedded page");
  const auto& config = app.config();
  const auto response =
      linux::serve_asset(config.assets, config.content_security_policy, url->substr(origin.size() - 1));
  return {{"ok", true},
          {"status", response.status},
          {"mime", response.mime},
          {"csp", response.content_security_policy},
          {"body", response.body}};
}

}  // namespace

void add_app_ops(ControlOps& ops, AppBase& app) {
  ops.add("invoke", [&app](const json& request) { return invoke(app, request); });
  ops.add("system_quit", [&app](const json&) { return system_quit(app); });
  ops.add("exit_requested", [&app](const json&) { return exit_requested(app); });
  ops.add("reopen", [&app](const json&) { return run_event(app, RunEvent{.kind = RunEventKind::reopen}); });
  ops.add("open_urls", [&app](const json& request) {
    auto urls = text_list(request, "urls");
    if (!urls) return bad_request();
    return run_event(app, RunEvent{.kind = RunEventKind::opened, .urls = std::move(*urls)});
  });
  ops.add("second_instance", [&app](const json& request) {
    auto args = text_list(request, "args");
    if (!args) return bad_request();
    return wait_on_main(app, [&app, args = std::move(*args)] {
      app.deliver_second_instance(args, current_dir());
      return ok();
    });
  });
  ops.add("intent", [&app](const json& request) { return intent(app, request); });
  ops.add("fetch", [&app](const json& request) { return fetch(app, request); });
}

}  // namespace shell::platform::control
