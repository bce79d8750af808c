/*
 * parse_strict checks the raw bytes, optionally rewrites huge numbers as 0 with
 * replace_huge_numbers, and drives the library's SAX parser with StrictBuilder, which assembles
 * the value itself so it can refuse repeated keys and deep nesting and turn the rewritten numbers
 * into infinities. The json_* readers then check one parsed value's kind and range, and the field
 * templates prefix their errors with the key.
 */
#include "util/strict_json.h"

#include <cmath>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

#include "util/json_huge_numbers.h"

namespace shell::util {
namespace detail {

using json = nlohmann::json;

// Builds the value from the parser's events, refusing what the plain parser lets through: repeated keys and
// nesting beyond the limit. Stopping (returning false) ends the parse at once.
class StrictBuilder : public nlohmann::json_sax<json> {
 public:
  // Both arguments are kept by reference and pointer, so they must outlive the builder;
  // parse_strict keeps them alive for the whole parse.
  StrictBuilder(const StrictJsonOptions& options, const HugeNumbers* huge) : options_(options), huge_(huge) {}

  bool null() override { return put(json(nullptr)); }
  bool boolean(bool value) override { return put(json(value)); }
  bool number_integer(number_integer_t value) override { return number(json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return number(json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return number(json(value)); }
  bool string(string_t& value) override { return put(json(std::move(value))); }
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) override { return open(json::object()); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  // Only the innermost open object is searched; stack_.size() is its depth, 1 for the outermost,
  // as duplicate_allowed expects.
  bool key(string_t& name) override {
    json& object = *stack_.back();
    if (object.contains(name)) {
      const bool allowed = options_.duplicate_allowed && options_.duplicate_allowed(stack_.size(), name);
      if (!allowed) return fail("duplicate key \"" + name + "\"");
    }
    key_ = std::move(name);
    return true;
  }

  // Only the first message is kept, so a failure recorded earlier by fail stays the reported one.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    if (error_.empty()) error_ = error.what();
    return false;
  }

  // A non-empty error_ wins even when parsed is true; parsed false without a message gives
  // "invalid JSON".
  std::expected<json, std::string> result(bool parsed) {
    if (!parsed || !error_.empty())
      return std::unexpected(error_.empty() ? std::string("invalid JSON") : error_);
    return std::move(root_);
  }

 private:
  bool fail(std::string text) {
    error_ = std::move(text);
    return false;
  }

  // Places a finished value into the enclosing array or object, or makes it the root.
  json* place(json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      // The returned pointer is pushed by open. A pointer into the parent array stays valid
      // because that array grows again only after the child has been closed and popped.
      return &parent.back();
    }
    // For an allowed repeated key, operator[] finds the existing member and the later value
    // replaces it.
    json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }

  bool put(json value) {
    place(std::move(value));
    return true;
  }

  // Numbers come in text order, so the n-th one is the n-th number token the scan for huge numbers counted.
  bool number(json value) {
    // Every number event is counted, huge or not, matching the ordinals of replace_huge_numbers:
    // in [1, 1e400, 2] the second number, parsed as 0, is ordinal 1 and becomes +infinity.
    const std::size_t ordinal = numbers_seen_++;
    if (huge_ != nullptr && next_huge_ < huge_->numbers.size() &&
        huge_->numbers[next_huge_].first == ordinal) {
      const bool negative = huge_->numbers[next_huge_++].second;
      value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    return put(std::move(value));
  }

  bool open(json container) {
    // With max_depth 128, the 128th nested container opens with 127 on the stack and passes; the
    // 129th sees 128 and fails.
    if (stack_.size() >= options_.max_depth)
      return fail("nesting deeper than " + std::to_string(options_.max_depth));
    stack_.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  const StrictJsonOptions& options_;
  const HugeNumbers* huge_;  // huge numbers written as 0 in the parsed text, or null
  std::size_t numbers_seen_ = 0;
  std::size_t next_huge_ = 0;
  json root_;
  std::vector<json*> stack_;  // the open arrays and objects, outermost first
  std::string key_;           // the key of the member whose value comes next
  std::string error_;
};

std::string type_error(const json& value, std::string_view expected) {
  return "expected " + std::string(expected) + ", found " + value.type_name();
}

}  // namespace detail

std::expected<nlohmann::json, std::string> parse_strict(std::string_view text,
                                                        const StrictJsonOptions& options) {
  // The library skips a leading byte order mark; a JSON text has none.
  if (text.starts_with("\xEF\xBB\xBF"))
    return std::unexpected(std::string("byte order mark before the value"));
  // The library takes a NUL byte for the end of the input; in a JSON text it is never valid anywhere.
  if (text.find('\0') != std::string_view::npos) return std::unexpected(std::string("NUL byte in the text"));
  // Any exception from the library or an allocation becomes an error text instead of escaping.
  try {
    const auto huge = options.huge_numbers_as_infinity ? replace_huge_numbers(text) : std::nullopt;
    // text now views huge->text, which lives until the try block ends, past the parse.
    if (huge) text = huge->text;
    detail::StrictBuilder builder(options, huge ? &*huge : nullptr);
    const bool parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
    return builder.result(parsed);
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

std::expected<bool, std::string> json_bool(const nlohmann::json& value) {
  if (!value.is_boolean()) return std::unexpected(detail::type_error(value, "a boolean"));
  return value.get<bool>();
}

std::expected<std::string, std::string> json_string(const nlohmann::json& value) {
  if (!value.is_string()) return std::unexpected(detail::type_error(value, "a string"));
  return value.get<std::string>();
}

std::expected<std::int64_t, std::string> json_int(const nlohmann::json& value, std::int64_t min,
                                                  std::int64_t max) {
  // Non-negative integers are stored unsigned, so values above INT64_MAX are refused before the
  // cast; 2^63 is out of range for any max.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
        static_cast<std::int64_t>(number) > max || static_cast<std::int64_t>(number) < min)
      return std::unexpected("integer " + std::to_string(number) + " out of range");
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number < min || number > max)
      return std::unexpected("integer " + std::to_string(number) + " out of range");
    return number;
  }
  return std::unexpected(detail::type_error(value, "an integer"));
}

std::expected<std::uint64_t, std::string> json_uint(const nlohmann::json& value, std::uint64_t max) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > max) return std::unexpected("integer " + std::to_string(number) + " out of range");
    return number;
  }
  // A signed integer reaching here is negative, since non-negative ones are unsigned, so it is out
  // of range for any max.
  if (value.is_number_integer())
    return std::unexpected("integer " + std::to_string(value.get<std::int64_t>()) + " out of range");
  return std::unexpected(detail::type_error(value, "a non-negative integer"));
}

std::expected<double, std::string> json_number(const nlohmann::json& value) {
  if (!value.is_number()) return std::unexpected(detail::type_error(value, "a number"));
  // Integers are converted to double, which rounds those beyond 2^53.
  return value.get<double>();
}

// Anything but an object gives null, so the field templates see no members.
const nlohmann::json* json_member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(std::string(key));
  return found == object.end() ? nullptr : &*found;
}

// Key "size" with error "missing" gives "size": missing, the key in quotes.
std::string json_field_error(std::string_view key, const std::string& error) {
  return "\"" + std::string(key) + "\": " + error;
}

}  // namespace shell::util
