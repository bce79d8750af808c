#pragma once
// Small text helpers shared by the readers of user and page input. Pure; any thread.

#include <cstdint>
#include <optional>
#include <string_view>

namespace shell::util {

// `text` without Unicode white space (the White_Space property) at either end. Bytes that are not valid UTF-8
// count as non-space and stop the trimming.
std::string_view trim_unicode_whitespace(std::string_view text);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// One optional "+" followed by one or more ASCII digits and nothing else, with a value of at most `max`.
// Leading zeros are allowed; a sign "-", blanks and any other character are not.
std::optional<std::uint64_t> parse_decimal(std::string_view text, std::uint64_t max);

}  // namespace shell::util
