/*
 * Exercises parse_strict and the readers built on it. parse_strict accepts exactly one JSON value
 * with JSON white space around it, and refuses repeated keys, over-deep nesting, malformed UTF-8
 * and numbers past double range unless StrictJsonOptions allows them. json_uint, json_int and the
 * field readers then turn parsed values into checked C++ values.
 */
#include "util/strict_json.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "../support/temp_dir.h"

namespace shell::util {
namespace {

using nlohmann::json;

// Writes depth opening brackets and then as many closing ones, so nested(2) is "[[]]", which lets
// a case sit at JSON_MAX_DEPTH or one past it.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(StrictJson, AcceptsOneValueWithJsonWhiteSpaceAround) {
  struct Case {
    std::string text;
    json expected;
  };
  // Escapes, one of them a surrogate pair, must come out as raw UTF-8 bytes, and nesting exactly
  // JSON_MAX_DEPTH deep is still accepted.
  const Case cases[] = {
      {" \t\r\n{\"a\": [1, true, null, \"x\"]} \n", json{{"a", json::array({1, true, nullptr, "x"})}}},
      {"\"\\u00e9\\ud83d\\ude00\"", json("\xC3\xA9\xF0\x9F\x98\x80")},
      {"\"кириллица\"", json("кириллица")},
      {"-12", json(-12)},
      {nested(JSON_MAX_DEPTH), json::parse(nested(JSON_MAX_DEPTH))},
      {"{\"a\":{\"a\":1}}", json{{"a", {{"a", 1}}}}},
  };
  for (const Case& c : cases) {
    auto parsed = parse_strict(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

TEST(StrictJson, RefusesEverythingButExactlyOneValue) {
  // Each text breaks one rule: a repeated key at any depth, one level too deep, text after the
  // value, a byte-order mark, malformed UTF-8, a lone surrogate, a raw control character, a
  // trailing comma, NaN, a number past double range, a leading zero, a comment, form feed or
  // vertical tab used as white space, an embedded NUL, or single quotes.
  const std::string refused[] = {
      "",
      "   ",
      "{\"a\":1,\"a\":1}",
      "{\"x\":{\"b\":1,\"b\":2}}",
      nested(JSON_MAX_DEPTH + 1),
      "{} x",
      "{}{}",
      "1 2",
      "\xEF\xBB\xBF{}",
      "{}\xEF\xBB\xBF",
      "\"\xFF\"",
      "\"\xC0\xAF\"",
      "\"\\ud800\"",
      "\"a\x01\"",
      "{\"a\":1,}",
      "[1,]",
      "NaN",
      "1e400",
      "01",
      "/* c */ {}",
      "\f{}",
      "\v{}",
      std::string("{}\0", 3),
      std::string("{}\0garbage", 10),
      std::string("\"a\0\"", 4),
      "{'a':1}",
  };
  for (const std::string& text : refused) EXPECT_FALSE(parse_strict(text).has_value()) << text;
}

TEST(StrictJson, KeepsWhetherANumberWasWrittenAsAnInteger) {
  EXPECT_TRUE(parse_strict("5")->is_number_unsigned());
  EXPECT_TRUE(parse_strict("-5")->is_number_integer());
  // A fraction or an exponent makes a float even for a whole value, and so does an integer past
  // the uint64 or int64 range.
  for (const char* text : {"5.0", "1e1", "5E0", "-0.0", "18446744073709551616", "-9223372036854775809"})
    EXPECT_TRUE(parse_strict(text)->is_number_float()) << text;
  EXPECT_EQ(parse_strict("18446744073709551615")->get<std::uint64_t>(), 18446744073709551615ULL);
}

TEST(StrictJson, ReadsHugeNumbersAsInfinitiesOnlyWhenAsked) {
  StrictJsonOptions huge;
  huge.huge_numbers_as_infinity = true;
  const double inf = std::numeric_limits<double>::infinity();
  const std::string digits(400, '9');
  // Each text is refused without the option. With it, overflows become signed infinities, 1e-400
  // becomes 0.0, and "1e400" inside a string or a key stays text.
  const struct {
    std::string text;
    nlohmann::json expected;
  } cases[] = {
      {"1e400", inf},
      {"[-1E+400, 1e-400, 2, \"1e400\", " + digits + ", -" + digits + ".5, 3]",
       {-inf, 0.0, 2, "1e400", inf, -inf, 3}},
      {R"({"a\"1e400": {"b": [1e99999, true]}, "c": -7})", {{"a\"1e400", {{"b", {inf, true}}}}, {"c", -7}}},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(parse_strict(c.text).has_value()) << c.text;
    const auto parsed = parse_strict(c.text, huge);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
  // The scan never turns an invalid number into a valid one.
  for (const char* text : {"01e400", "1e400e1", "[1e400,]", "-e400", "1.e400", "1e400x"})
    EXPECT_FALSE(parse_strict(text, huge).has_value()) << text;
}

// The desktop toolkit switches the process to the user's locale; in one whose decimal separator is ",", a
// huge number with a fraction is still an infinity and not a reason to refuse the whole text. The locale is
// built for the test (glibc's LOCPATH); without the locale sources the test is skipped.
TEST(StrictJson, ReadsHugeNumbersAsInfinitiesInACommaLocale) {
  const testing::TempDir locales;
  const std::string build =
      "localedef -i de_DE -f UTF-8 '" + (locales / "de_DE.UTF-8").string() + "' 2>/dev/null";
  if (std::system(build.c_str()) != 0) GTEST_SKIP() << "no de_DE locale sources";
  ::setenv("LOCPATH", locales.path().c_str(), 1);
  const bool switched = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  StrictJsonOptions huge;
  huge.huge_numbers_as_infinity = true;
  const auto parsed = parse_strict("[1.5e400, -2.25E+999, 0.5]", huge);
  // The locale is restored before any assertion, so a failed check cannot leave later tests in the
  // comma locale.
  std::setlocale(LC_ALL, "C");
  ::unsetenv("LOCPATH");
  ASSERT_TRUE(switched);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(*parsed, json({inf, -inf, 0.5}));
}

TEST(StrictJson, LetsTheCallerAllowChosenRepeatedKeys) {
  StrictJsonOptions options;
  // The callback gets a depth and the repeated key. Here the top-level "free" and every key of the
  // nested object may repeat, and the later value wins.
  options.duplicate_allowed = [](std::size_t depth, const std::string& key) {
    return depth > 1 || key == "free";
  };
  auto parsed = parse_strict(R"({"free":1,"free":2,"x":{"k":1,"k":3}})", options);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ((*parsed)["free"], 2);
  EXPECT_EQ((*parsed)["x"]["k"], 3);
  EXPECT_FALSE(parse_strict(R"({"kept":1,"kept":2})", options).has_value());
}

TEST(StrictJson, IntegerReadersRefuseFractionsExponentsRangeAndNull) {
  constexpr std::uint64_t U32 = 4294967295;
  struct Case {
    const char* text;
    bool accepted;
  };
  const Case cases[] = {{"0", true},     {"4294967295", true}, {"4294967296", false}, {"-1", false},
                        {"5.0", false},  {"1e1", false},       {"null", false},       {"\"5\"", false},
                        {"true", false}, {"[5]", false}};
  for (const Case& c : cases) {
    // json_uint refuses anything but an unsigned integer written without a fraction or an exponent
    // and no greater than the maximum.
    auto value = json_uint(*parse_strict(c.text), U32);
    EXPECT_EQ(value.has_value(), c.accepted) << c.text;
  }
  EXPECT_EQ(json_int(*parse_strict("-3"), -5, 5).value(), -3);
  EXPECT_FALSE(json_int(*parse_strict("-6"), -5, 5).has_value());
  EXPECT_FALSE(json_int(*parse_strict("6"), -5, 5).has_value());
  // UINT64_MAX parses as unsigned, and json_int refuses it rather than wrapping it to a negative.
  EXPECT_FALSE(json_int(*parse_strict("18446744073709551615"), 0, INT64_MAX).has_value());
  EXPECT_FALSE(json_int(*parse_strict("-3.0"), -5, 5).has_value());
}

TEST(StrictJson, FieldReadersTellAbsentFromNullFromWrong) {
  const json object = *parse_strict(R"({"n":null,"s":"x","b":true,"u":7})");
  // field returns the default for an absent key, while null or a wrong type is an error, and
  // uint_reader(n) caps the value at n.
  EXPECT_EQ(field(object, "missing", json_bool, true).value(), true);
  EXPECT_FALSE(field(object, "n", json_bool, true).has_value());
  EXPECT_FALSE(field(object, "s", json_bool, true).has_value());
  EXPECT_EQ(field(object, "u", uint_reader(10), std::uint64_t{0}).value(), 7u);
  EXPECT_FALSE(field(object, "u", uint_reader(6), std::uint64_t{0}).has_value());

  // nullable_field maps null and absence alike to nullopt but still refuses a wrong type.
  EXPECT_EQ(nullable_field(object, "n", json_string).value(), std::nullopt);
  EXPECT_EQ(nullable_field(object, "missing", json_string).value(), std::nullopt);
  EXPECT_EQ(nullable_field(object, "s", json_string).value(), "x");
  EXPECT_FALSE(nullable_field(object, "b", json_string).has_value());

  EXPECT_FALSE(required_field(object, "missing", json_string).has_value());
  EXPECT_NE(required_field(object, "b", json_string).error().find("\"b\""), std::string::npos);
}

TEST(StrictJson, ArbitraryBytesNeverThrow) {
  // The fixed seed gives every run the same texts. Even rounds pick from JSON-like characters and
  // stray bytes, odd rounds from any byte, and each text is 0 to 39 long.
  std::mt19937 random(20240611);
  const std::string alphabet = "{}[]\":,0123456789.eE+-tfnrul \\\n\x80\xC3\xFF";
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 40, ' ');
    for (char& c : text) c = round % 2 ? static_cast<char>(random()) : alphabet[random() % alphabet.size()];
    EXPECT_NO_THROW((void)parse_strict(text));
  }
}

}  // namespace
}  // namespace shell::util
