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
// Answers with a value (null for commands without a result); its object keys reach the page in this order.
inline void reply_value(platform::PageCall& call, nlohmann::ordered_json value = nullptr) {
  call.reply(std::move(value));
}
// The compact JSON text `text` as a value with its keys in the text's order; null when it does not parse.
inline nlohmann::ordered_json json_of(std::string_view text) {
  auto value = nlohmann::ordered_json::parse(text, nullptr, false);
  return value.is_discarded() ? nlohmann::ordered_json(nullptr) : value;
}

}  // namespace shell::bridge
