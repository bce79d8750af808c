/*
 * Trims Unicode white space from UTF-8 text, checks UTF-8 well-formedness and parses bounded
 * decimals. Trimming peels one character at a time from each end. leading_space decodes only the
 * one-, two- and three-byte forms a table entry can take and looks the code point up in
 * WHITE_SPACE. trailing_space reuses it on the last one to three bytes.
 */
#include "util/text.h"

#include <array>

namespace shell::util {
namespace detail {

// The code points with the Unicode White_Space property. Written out by hand: none of the shell's libraries
// classifies Unicode characters, and the list is short and fixed.
constexpr std::array<char32_t, 25> WHITE_SPACE = {
    0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
    0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

bool is_white_space(char32_t c) {
  for (char32_t w : WHITE_SPACE)
    if (w == c) return true;
  return false;
}

// The white-space character that starts `text`, as its length in bytes, or 0.
std::size_t leading_space(std::string_view text) {
  if (text.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return is_white_space(b0) ? 1 : 0;
  // Only a 0xC2 lead can encode a table entry in two bytes, so the second byte alone decides; a
  // lone 0xC2 at the end falls through to 0.
  if (b0 == 0xC2 && text.size() >= 2) {
    const auto b1 = static_cast<unsigned char>(text[1]);
    return (b1 == 0x85 || b1 == 0xA0) ? 2 : 0;
  }
  if ((b0 == 0xE1 || b0 == 0xE2 || b0 == 0xE3) && text.size() >= 3) {
    const auto b1 = static_cast<unsigned char>(text[1]);
    const auto b2 = static_cast<unsigned char>(text[2]);
    if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return 0;
    // E.g. E3 80 80 gives (3 << 12) | (0 << 6) | 0 = 0x3000, which is in the table, so 3 bytes.
    const char32_t c = (char32_t(b0 & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | char32_t(b2 & 0x3F);
    return is_white_space(c) ? 3 : 0;
  }
  return 0;
}

// The white-space character that ends `text`, as its length in bytes, or 0.
std::size_t trailing_space(std::string_view text) {
  // Tries the last 1, then 2, then 3 bytes and takes the first tail that is exactly one
  // white-space character; a tail that starts with a bare continuation byte gives 0 and the loop
  // goes on.
  for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
    const std::string_view tail = text.substr(text.size() - length);
    if (leading_space(tail) == length) return length;
  }
  return 0;
}

}  // namespace detail

std::string_view trim_unicode_whitespace(std::string_view text) {
  while (std::size_t n = detail::leading_space(text)) text.remove_prefix(n);
  while (std::size_t n = detail::trailing_space(text)) text.remove_suffix(n);
  return text;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    // The lead byte's payload bits: 0x7F >> 2 = 0x1F for two bytes, 0x0F for three, 0x07 for four.
    char32_t c = length == 1 ? b : b & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    const char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    // Overlong forms fail the least code point their length must hold: C0 80 decodes to 0, below
    // 0x80.
    if (c < minimum[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::optional<std::uint64_t> parse_decimal(std::string_view text, std::uint64_t max) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checked before multiplying so value * 10 + digit can neither pass max nor wrap, and digit >
    // max first keeps max - digit from wrapping. With max 255 and value 25, digit 6 gives 25 > 24
    // and is refused, while digit 5 gives 25 > 25, false, and 255 is kept.
    if (digit > max || value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace shell::util
