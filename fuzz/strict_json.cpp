// The strict JSON reader with its default and its lenient options, and the field readers on what it accepts.
#include "util/strict_json.h"

#include <algorithm>
#include <limits>

#include "fuzz_input.h"

using namespace shell;

namespace {

// How many arrays and objects the deepest value of `value` is inside, itself included.
std::size_t nesting(const nlohmann::json& value) {
  if (!value.is_structured()) return 0;
  std::size_t deepest = 0;
  for (const auto& inner : value) deepest = std::max(deepest, nesting(inner));
  return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  const auto strict = util::parse_strict(text);
  const util::StrictJsonOptions lenient{
      .max_depth = 16,
      .duplicate_allowed = [](std::size_t depth, const std::string&) { return depth > 1; },
      .huge_numbers_as_infinity = true};
  const auto relaxed = util::parse_strict(text, lenient);
  if (!strict) return 0;
  // Whatever the default options accept, the lenient ones accept the same when the nesting fits.
  if (nesting(*strict) <= lenient.max_depth)
    fuzz::expect(relaxed.has_value() && *relaxed == *strict,
                 "the lenient options read what the strict ones do");
  // Written out and read again, an accepted value reads the same.
  const auto again = util::parse_strict(strict->dump());
  fuzz::expect(again.has_value() && *again == *strict, "a written value reads back the same");
  if (!strict->is_object()) return 0;
  for (const auto& [key, value] : strict->items()) {
    (void)util::field(*strict, key, util::json_bool, false);
    (void)util::nullable_field(*strict, key, util::json_string);
    (void)util::required_field(*strict, key,
                               [](const nlohmann::json& v) { return util::json_int(v, -5, 1000); });
    (void)util::json_uint(value, std::numeric_limits<std::uint64_t>::max());
    (void)util::json_number(value);
  }
  return 0;
}
