/*
 * Reads the members of a control request, and carries work to the main loop, waiting for its
 * answer in a slot it shares with the posted closure.
 */
#include "platform/control/request.h"

#include "platform/app.h"
#include "platform/control/reply_slot.h"
#include "util/timing.h"

namespace shell::platform::control {

using nlohmann::json;

std::optional<std::string> text_member(const json& request, const char* key) {
  const auto it = request.find(key);
  if (it == request.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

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

std::optional<std::string> window_label(const json& request) {
  // A "window" that is present but not a string gives none, and the caller answers bad request.
  if (!request.contains("window")) return "main";
  return text_member(request, "window");
}

json wait_on_main(App& app, std::function<json()> fn) {
  auto slot = std::make_shared<ReplySlot>();
  auto guard = std::make_shared<DroppedGuard>(slot);
  if (!app.post_to_main([slot, guard, fn = std::move(fn)] {
        guard->ran();
        slot->set(fn());
      }))
    return failure("the event loop has ended");
  // After this only the closure holds the guard: if the loop drops it unrun, the guard's
  // destructor sets the failure and the wait ends at once.
  guard.reset();
  // When the scaled wait passes first, the reply is "no answer"; a later answer lands in the slot
  // unread.
  return slot->wait(util::scaled_timeout(util::CONTROL_REPLY_WAIT)).value_or(failure("no answer"));
}

}  // namespace shell::platform::control
