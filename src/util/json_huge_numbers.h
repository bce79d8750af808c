#pragma once
// Finding the numbers of a JSON text that lie beyond the range of a double. The JSON grammar puts no bound on
// a number, but the library's parser stops at the first one it cannot hold; `parse_strict` uses this to read
// such a number as an infinity when the caller asks for it. Pure; any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell::util {

struct HugeNumbers {
  std::string text;  // the input with each huge number written as 0
  // Per huge number, in text order: its position among all number tokens (0 for the first number of the
  // text), and whether it was negative.
  std::vector<std::pair<std::size_t, bool>> numbers;
};

// None when the text holds no well-formed number outside strings that overflows a double. Text that is no
// valid JSON is scanned as far as it goes; the parse that follows refuses it.
std::optional<HugeNumbers> replace_huge_numbers(std::string_view text);

}  // namespace shell::util
