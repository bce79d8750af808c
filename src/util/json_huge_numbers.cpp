#include "util/json_huge_numbers.h"

#include <locale.h>
#include <stdlib.h>

#include <cmath>

namespace shell::util {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_number_char(char c) {
  return is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
bool is_json_number(std::string_view token) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < token.size() && is_digit(token[i])) ++i;
    return i > start;
  };
  if (i < token.size() && token[i] == '-') ++i;
  if (i < token.size() && token[i] == '0')
    ++i;
  else if (!digits())
    return false;
  if (i < token.size() && token[i] == '.' && (++i, !digits())) return false;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == token.size();
}

// Read in the "C" locale: the desktop toolkit switches the process to the user's locale, whose decimal
// separator may be "," (strtod would then stop at the "." of "1.5e400" and see 1, while the JSON library,
// which copes with the locale, still finds the number too large).
bool overflows_double(std::string_view token) {
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const std::string copy(token);
  const double value = ::strtod_l(copy.c_str(), nullptr, c_locale);
  return std::isinf(value);
}

// The end of the string that starts at `start` (one past its closing quote), or the text's end.
std::size_t skip_string(std::string_view text, std::size_t start) {
  for (std::size_t i = start + 1; i < text.size(); ++i) {
    if (text[i] == '\\')
      ++i;
    else if (text[i] == '"')
      return i + 1;
  }
  return text.size();
}

}  // namespace

std::optional<HugeNumbers> replace_huge_numbers(std::string_view text) {
  HugeNumbers found;
  std::size_t ordinal = 0;
  std::size_t copied = 0;  // text before this offset is already in found.text
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '"') {
      i = skip_string(text, i);
      continue;
    }
    if (text[i] != '-' && !is_digit(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && is_number_char(text[end])) ++end;
    const auto token = text.substr(i, end - i);
    if (is_json_number(token) && overflows_double(token)) {
      found.text.append(text.substr(copied, i - copied)).append("0");
      found.numbers.emplace_back(ordinal, token.front() == '-');
      copied = end;
    }
    ++ordinal;
    i = end;
  }
  if (found.numbers.empty()) return std::nullopt;
  found.text.append(text.substr(copied));
  return found;
}

}  // namespace shell::util
