#pragma once
// Reading a page call's arguments. A missing argument, one of the wrong JSON type, or the shared state not
// yet managed is the framework's argument error; the command then does not run.

#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.h"

namespace shell::state {
struct AppState;
}

namespace shell::bridge {

// "invalid args `<name>` for command `<command>`: <problem>". Pure.
std::string argument_error(std::string_view command, std::string_view name, std::string_view problem);

// The argument as a JSON string.
std::expected<std::string, std::string> text_arg(const platform::PageCall& call, std::string_view name);
// A JSON string, or none when the argument is missing or null.
std::expected<std::optional<std::string>, std::string> optional_text_arg(const platform::PageCall& call,
                                                                         std::string_view name);
// The argument's JSON value, whatever its type; only a missing argument fails.
std::expected<nlohmann::json, std::string> any_arg(const platform::PageCall& call, std::string_view name);
// The application's shared state (`core`); fails before setup has stored it.
std::expected<std::shared_ptr<state::AppState>, std::string> core_arg(platform::App& app,
                                                                      const platform::PageCall& call);

}  // namespace shell::bridge
