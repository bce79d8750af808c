#pragma once
// The one JSON reader of the shell. Every file and reply the shell reads (preferences, dictionaries, the
// core's status, notices, import replies, pointer and hint files) goes through `parse_strict`, which accepts
// exactly one JSON value and nothing else, so a damaged or foreign text is refused instead of half-read.
//
// Numbers keep their kind: an integer written without fraction or exponent is an integer value (unsigned when
// not negative), anything else (5.0, 1e1, an integer too large for 64 bits) is a floating-point value. The
// field readers below rely on that to refuse 5.0 where an integer is due.
//
// All functions are pure and may be called from any thread; none throws.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace shell::util {

inline constexpr std::size_t JSON_MAX_DEPTH = 128;

struct StrictJsonOptions {
  // Arrays and objects nested deeper than this are an error (the outermost counts as 1).
  std::size_t max_depth = JSON_MAX_DEPTH;
  // Decides whether a repeated key may stand (the later value wins) instead of failing the parse. `depth` is
  // the nesting depth of the object that repeats it (1 for the outermost). Empty: every repetition is an
  // error.
  std::function<bool(std::size_t depth, const std::string& key)> duplicate_allowed;
  // A well-formed number beyond the range of a double (1e400) is read as a floating-point infinity of its
  // sign instead of refusing the text: for texts whose unknown members need only be valid JSON.
  bool huge_numbers_as_infinity = false;
};

// Parses `text` as one JSON value. Accepted around it: space, tab, line feed and carriage return only (a byte
// order mark is an error). Refused: syntax errors, invalid UTF-8, lone surrogate escapes, repeated keys
// (unless the options allow them), nesting deeper than `max_depth`, numbers out of the range of a double
// (unless the options read them as infinities), and any text after the value. The error text names the first
// fault; it is meant for logs, never for the user.
std::expected<nlohmann::json, std::string> parse_strict(std::string_view text,
                                                        const StrictJsonOptions& options = {});

// Readers of one value. Each returns the value in the asked type or a short error text.
std::expected<bool, std::string> json_bool(const nlohmann::json& value);
std::expected<std::string, std::string> json_string(const nlohmann::json& value);
// An integer written without fraction or exponent, within [min, max].
std::expected<std::int64_t, std::string> json_int(const nlohmann::json& value, std::int64_t min,
                                                  std::int64_t max);
// A non-negative integer written without fraction or exponent, at most `max`.
std::expected<std::uint64_t, std::string> json_uint(const nlohmann::json& value, std::uint64_t max);
// Any number, integer or not.
std::expected<double, std::string> json_number(const nlohmann::json& value);

// The member `key` of `object` read by `read`:
// - `field`: absent gives `absent`; `null` is an error (unless `read` accepts it);
// - `nullable_field`: absent and `null` both give none;
// - `required_field`: absent is an error.
// An error text names the key. `object` must be an object (anything else behaves as an empty object).
template <class Read>
using JsonReadType = typename std::invoke_result_t<Read, const nlohmann::json&>::value_type;

const nlohmann::json* json_member(const nlohmann::json& object, std::string_view key);
std::string json_field_error(std::string_view key, const std::string& error);

template <class Read>
std::expected<JsonReadType<Read>, std::string> field(const nlohmann::json& object, std::string_view key,
                                                     Read read, JsonReadType<Read> absent) {
  const nlohmann::json* member = json_member(object, key);
  if (member == nullptr) return absent;
  auto value = read(*member);
  if (!value) return std::unexpected(json_field_error(key, value.error()));
  return value;
}

template <class Read>
std::expected<JsonReadType<Read>, std::string> required_field(const nlohmann::json& object,
                                                              std::string_view key, Read read) {
  const nlohmann::json* member = json_member(object, key);
  if (member == nullptr) return std::unexpected(json_field_error(key, "missing"));
  auto value = read(*member);
  if (!value) return std::unexpected(json_field_error(key, value.error()));
  return value;
}

template <class Read>
std::expected<std::optional<JsonReadType<Read>>, std::string> nullable_field(const nlohmann::json& object,
                                                                             std::string_view key,
                                                                             Read read) {
  const nlohmann::json* member = json_member(object, key);
  if (member == nullptr || member->is_null()) return std::optional<JsonReadType<Read>>{};
  auto value = read(*member);
  if (!value) return std::unexpected(json_field_error(key, value.error()));
  return std::optional<JsonReadType<Read>>{std::move(*value)};
}

// Reader adapters for the field templates: an unsigned integer up to `max`, a signed one within [min, max].
inline auto uint_reader(std::uint64_t max) {
  return [max](const nlohmann::json& value) { return json_uint(value, max); };
}
inline auto int_reader(std::int64_t min, std::int64_t max) {
  return [min, max](const nlohmann::json& value) { return json_int(value, min, max); };
}

}  // namespace shell::util
