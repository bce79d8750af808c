// Page commands arriving through the control socket: the permission check, then the shell's handler, whose
// answer may come later from any thread.

#include "platform/headless/headless_app.h"
#include "platform/headless/reply_slot.h"
#include "platform/permission_check.h"
#include "util/timing.h"

namespace shell::platform::headless {
namespace {

using nlohmann::json;

json reply_json(const PageReply& reply) {
  if (reply) return {{"ok", true}, {"value", *reply}};
  return {{"ok", false}, {"error", reply.error()}};
}

}  // namespace

json HeadlessApp::op_invoke(const json& request) {
  const auto cmd = request.find("cmd");
  const auto args = request.find("args");
  const auto origin = request.find("origin");
  const auto label = request.find("window");
  if (cmd == request.end() || !cmd->is_string() || (args != request.end() && !args->is_object()) ||
      (origin != request.end() && !origin->is_string()) || (label != request.end() && !label->is_string()))
    return {{"ok", false}, {"error", "bad request"}};
  auto slot = std::make_shared<ReplySlot>();
  auto guard = std::make_shared<DroppedGuard>(slot);
  if (!loop_.post([this, request, slot, guard] {
        guard->ran();
        invoke_on_main(request, [slot](PageReply reply) { slot->set(reply_json(reply)); });
      }))
    return {{"ok", false}, {"error", "the event loop has ended"}};
  guard.reset();
  // The handler may answer later from another thread; the main loop goes on meanwhile.
  return slot->wait(util::scaled_timeout(util::CONTROL_REPLY_WAIT))
      .value_or(json{{"ok", false}, {"error", "no answer"}});
}

void HeadlessApp::invoke_on_main(const json& request, std::function<void(PageReply)> reply) {
  const std::string command = request["cmd"].get<std::string>();
  const std::string label = request.value("window", std::string("main"));
  const auto found = window(label);
  if (!found) return reply(std::unexpected("no window " + label));
  const std::string origin = request.value("origin", found->url());
  std::vector<Capability> capabilities;
  {
    std::lock_guard lock(model_mutex_);
    capabilities = capabilities_;
  }
  if (!command_allowed(config_.manifests, capabilities, Caller{label, origin}, command))
    return reply(std::unexpected(command + " not allowed on window \"" + label + "\" at " + origin));
  PageCall call{.command = command,
                .args = request.value("args", json::object()),
                .window_label = label,
                .origin_url = origin,
                .reply = reply};
  const auto page_command = handler(&Handlers::page_command);
  // `reply` keeps only the first answer, so a handler that answered and still said "unknown" changes nothing.
  if (!page_command || !page_command(*this, std::move(call)))
    reply(std::unexpected("unknown command " + command));
}

}  // namespace shell::platform::headless
