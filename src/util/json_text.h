#pragma once
// Writing JSON as text without ever throwing: invalid UTF-8 inside strings is written as U+FFFD. Pure; any
// thread.

#include <nlohmann/json.hpp>
#include <string>

namespace shell::util {

// Compact (indent -1) or indented JSON text.
std::string dump_json(const nlohmann::json& value, int indent = -1);
std::string dump_json(const nlohmann::ordered_json& value, int indent = -1);

// `bytes` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string replace_invalid_utf8(std::string bytes);

}  // namespace shell::util
