/*
 * Checks the small text helpers: trimming Unicode white space, reading a bounded unsigned decimal,
 * and telling whether UTF-8 is well formed.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <string>

namespace shell::util {
namespace {

TEST(Text, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(trim_unicode_whitespace(" \t\n 5 5\r\v\f"), "5 5");
  // Multibyte white space is trimmed at both ends just as ASCII white space is, while the inner
  // space in "5 5" stays.
  EXPECT_EQ(trim_unicode_whitespace("\xC2\xA0\xE3\x80\x80x\xE2\x80\xA9\xC2\x85"), "x");
  EXPECT_EQ(trim_unicode_whitespace("\xE2\x80\x8Bx"),
            "\xE2\x80\x8Bx");                            // zero-width space is not white space
  EXPECT_EQ(trim_unicode_whitespace("x\xA0"), "x\xA0");  // a stray byte is not white space
  EXPECT_EQ(trim_unicode_whitespace(" \xC2\xA0 "), "");
}

TEST(Text, ParsesAnOptionalPlusAndDigitsWithinTheLimit) {
  struct Case {
    std::string text;
    std::uint64_t max;
    std::optional<std::uint64_t> expected;
  };
  // parse_decimal takes one optional plus and any leading zeros. The limit is inclusive, and a
  // value past UINT64_MAX is refused rather than wrapped.
  const Case cases[] = {
      {"5", 10, 5},
      {"+05", 10, 5},
      {"10", 10, 10},
      {"11", 10, std::nullopt},
      {"", 10, std::nullopt},
      {"+", 10, std::nullopt},
      {"-5", 10, std::nullopt},
      {"++5", 10, std::nullopt},
      {"5a", 10, std::nullopt},
      {" 5", 10, std::nullopt},
      {"18446744073709551615", UINT64_MAX, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, std::nullopt},
      {"0", 0, 0},
      {"1", 0, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_decimal(c.text, c.max), c.expected) << c.text;
}

TEST(Text, TellsWellFormedUtf8) {
  EXPECT_TRUE(is_valid_utf8("plain кириллица 😀"));
  // Each text carries one kind of malformed sequence, so a check that misses any one kind fails
  // here.
  for (const char* bad : {"\xFF", "\xC0\xAF", "\xE2\x82", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\x80"})
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
}

}  // namespace
}  // namespace shell::util
