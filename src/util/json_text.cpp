#include "util/json_text.h"

#include "util/text.h"

namespace shell::util {

std::string dump_json(const nlohmann::json& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string dump_json(const nlohmann::ordered_json& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string replace_invalid_utf8(std::string bytes) {
  if (is_valid_utf8(bytes)) return bytes;
  // The serialiser replaces every invalid sequence; reading the JSON string back gives the text.
  return nlohmann::json::parse(dump_json(nlohmann::json(std::move(bytes)))).get<std::string>();
}

}  // namespace shell::util
