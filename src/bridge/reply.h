#pragma once
// Small helpers for answering page calls.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/page_call.h"

namespace shell::bridge {

// Answers with a failure text.
inline void reply_error(platform::PageCall& call, std::string text) {
  call.reply(std::unexpected(std::move(text)));
}
// Answers with a value (null for commands without a result).
inline void reply_value(platform::PageCall& call, nlohmann::json value = nullptr) {
  call.reply(std::move(value));
}
// The compact JSON text `text` as a value; null when it does not parse.
inline nlohmann::json json_of(std::string_view text) {
  auto value = nlohmann::json::parse(text, nullptr, false);
  return value.is_discarded() ? nlohmann::json(nullptr) : value;
}

}  // namespace shell::bridge
