#include "ui/route.h"

#include <gtest/gtest.h>

namespace shell::ui {
namespace {

// A route is kept only if it starts with a single "/", has no backslash, and is valid UTF-8
// without control or line-separator characters. Dot segments are kept as they are here, and
// Cyrillic text passes unchanged.
TEST(SanitizeRoute, KeepsValidRoutesAndReplacesTheRestWithHome) {
  const struct {
    std::string route, expected;
  } cases[] = {
      {"/", "/"},
      {"/app/settings", "/app/settings"},
      {"/thread/42?x=1#top", "/thread/42?x=1#top"},
      {"/a/../../b", "/a/../../b"},
      {"/?find=%D0%BF%20x", "/?find=%D0%BF%20x"},
      {"", "/"},
      {"app/settings", "/"},
      {"http://evil.example/", "/"},
      {"//evil.example/x", "/"},
      {"/\\evil.example", "/"},
      {"/thread/1\\", "/"},
      {"/тема?q=письмо", "/тема?q=письмо"},
      // A control character, a line break or broken UTF-8 would split the line the route is written on.
      {"/app/settings\n/evil", "/"},
      {"/a\rb", "/"},
      {std::string("/a\0b", 4), "/"},
      {"/a\tb", "/"},
      {"/a\x7f", "/"},
      {"/a\u0085b", "/"},
      {"/a\u2028b", "/"},
      {"/a\u2029b", "/"},
      {"/a\xff", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_route(c.route), c.expected) << c.route;
}

// Joining does resolve dot segments: "/a/../b" becomes "/b". "/@evil.example" stays on the core's
// host because the "@" sits in the path, not in the authority.
TEST(CorePageUrl, JoinsTheSanitisedRouteToTheCoresOrigin) {
  const struct {
    std::string route, expected;
  } cases[] = {
      {"/", "http://127.0.0.1:4321/"},
      {"/thread/12?x=1#y", "http://127.0.0.1:4321/thread/12?x=1#y"},
      {"/a/../b", "http://127.0.0.1:4321/b"},
      {"https://evil.example/x", "http://127.0.0.1:4321/"},
      {"//evil.example/x", "http://127.0.0.1:4321/"},
      {"/@evil.example", "http://127.0.0.1:4321/@evil.example"},
  };
  for (const auto& c : cases) EXPECT_EQ(core_page_url(4321, c.route), c.expected) << c.route;
}

}  // namespace
}  // namespace shell::ui
