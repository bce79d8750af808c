/*
 * Checks the parsers that find the import tool's reply in its output: find_import_check takes the
 * first line that parses completely as an object with a boolean `found` and integer counts, and
 * find_import_result needs `ok` and keeps `error`.
 */
#include "main/takeover.h"

#include <gtest/gtest.h>

namespace shell::main {
namespace {

// Surrounding spaces are accepted and missing counts become zero. A float count, a non-boolean
// found, trailing text, an array or empty output yields nothing.
TEST(ImportReplies, CheckIsTheFirstLineThatParsesCompletely) {
  const struct {
    const char* output;
    std::optional<std::tuple<bool, std::int64_t, std::int64_t>> expected;
  } cases[] = {
      {"scanning…\n  {\"found\": true, \"accounts\": 2, \"messages\": 900}  \n", std::tuple{true, 2, 900}},
      {"{\"found\": true}\n", std::tuple{true, 0, 0}},
      {"{\"accounts\": 3}\n", std::nullopt},
      {"{\"found\": true, \"found\": false}\n{\"found\": false}\n", std::tuple{false, 0, 0}},
      {"{\"found\": true, \"accounts\": 1.0}\n", std::nullopt},
      {"{\"found\": \"yes\"}\n", std::nullopt},
      {"{\"found\": true} trailing\n", std::nullopt},
      {"[{\"found\": true}]\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto check = find_import_check(c.output);
    ASSERT_EQ(check.has_value(), c.expected.has_value()) << c.output;
    if (check) {
      EXPECT_EQ(std::tuple(check->found, check->accounts, check->messages), *c.expected) << c.output;
    }
  }
}

TEST(ImportReplies, ResultNeedsOkAndKeepsTheError) {
  // A non-ASCII error text comes back unchanged.
  const auto failed = find_import_result("log line\n{\"ok\": false, \"error\": \"диск полон\"}\n");
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->ok);
  EXPECT_EQ(failed->error, "диск полон");
  EXPECT_TRUE(find_import_result("{\"ok\": true}")->ok);
  // An object without `ok` is not a result.
  EXPECT_FALSE(find_import_result("{\"error\": \"x\"}"));
  EXPECT_FALSE(find_import_result("nothing useful"));
}

}  // namespace
}  // namespace shell::main
