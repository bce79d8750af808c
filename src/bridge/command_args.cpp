/*
 * Turns a page call's JSON arguments into typed values or argument errors. Every reader looks its
 * key up through find_arg, which treats an argument set that is not an object as having no keys.
 * Each failure carries argument_error's fixed-format text, so the command can answer the call with
 * it and stop.
 */
#include "bridge/command_args.h"

#include "state/app_state.h"

namespace shell::bridge {
namespace {

// Null both for a missing key and when args is not a JSON object (an array or null), so such an
// argument set reads as if every key were missing.
const nlohmann::json* find_arg(const platform::PageCall& call, std::string_view name) {
  if (!call.args.is_object()) return nullptr;
  const auto it = call.args.find(name);
  return it == call.args.end() ? nullptr : &*it;
}

}  // namespace

std::string argument_error(std::string_view command, std::string_view name, std::string_view problem) {
  return "invalid args `" + std::string(name) + "` for command `" + std::string(command) +
         "`: " + std::string(problem);
}

std::expected<std::string, std::string> text_arg(const platform::PageCall& call, std::string_view name) {
  const auto* value = find_arg(call, name);
  if (value == nullptr) return std::unexpected(argument_error(call.command, name, "missing required key"));
  // type_name names the JSON type found, e.g. a number 5 gives "expected a string, got number".
  if (!value->is_string())
    return std::unexpected(
        argument_error(call.command, name, "expected a string, got " + std::string(value->type_name())));
  return value->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> optional_text_arg(const platform::PageCall& call,
                                                                         std::string_view name) {
  const auto* value = find_arg(call, name);
  // A missing key and an explicit null both give an empty optional, not an error; only a present
  // value that is neither string nor null fails, e.g. 3 or true.
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string())
    return std::unexpected(argument_error(
        call.command, name, "expected a string or null, got " + std::string(value->type_name())));
  return value->get<std::string>();
}

std::expected<nlohmann::json, std::string> any_arg(const platform::PageCall& call, std::string_view name) {
  const auto* value = find_arg(call, name);
  if (value == nullptr) return std::unexpected(argument_error(call.command, name, "missing required key"));
  // Returns a copy of the value; arrays, objects and an explicit null are all accepted.
  return *value;
}

std::expected<std::shared_ptr<state::AppState>, std::string> core_arg(platform::App& app,
                                                                      const platform::PageCall& call) {
  auto state = state::app_state(app);
  // A null state is reported under the name "core", so the page sees the same error format as for
  // a real argument.
  if (!state) return std::unexpected(argument_error(call.command, "core", "state not managed"));
  return state;
}

}  // namespace shell::bridge
