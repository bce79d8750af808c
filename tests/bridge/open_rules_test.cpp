#include "bridge/open_rules.h"

#include <gtest/gtest.h>

namespace shell::bridge {
namespace {

TEST(OpenRules, ExternalAddressesAreHttpWithAHostOrMailto) {
  const std::pair<std::string, bool> cases[] = {
      {"https://example.org/", true},
      {"http://example.org", true},
      {"HTTP://Example.org/a b", true},
      {"mailto:a@b.c", true},
      {"mailto:", true},
      {"MailTo:x", true},
      {"http://", false},
      {"https://", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"ftp://example.org/", false},
      {"example.org", false},
      {"/relative", false},
      {"", false},
      {"-https://x.org", false},
      {"http://a.org/\nb", false},
      {std::string("mailto:a\0b", 10), false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(external_url_allowed(url), allowed) << url;
}

TEST(OpenRules, EventNamesKeepToTheirCharacters) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"event", "event.ics"},
      {"event.ics", "event.ics"},
      {"a-b_C9", "a-b_C9.ics"},
      {std::string(64, 'x'), std::string(64, 'x') + ".ics"},
      {std::string(64, 'x') + ".ics", std::string(64, 'x') + ".ics"},
      {std::string(65, 'x'), std::nullopt},
      {".ics", std::nullopt},
      {"", std::nullopt},
      {"x.ics.ics", std::nullopt},
      {"x.ICS", std::nullopt},
      {"a b", std::nullopt},
      {"a/b", std::nullopt},
      {"..", std::nullopt},
      {"../x", std::nullopt},
      {"ё", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
  };
  for (const auto& [name, file] : cases) EXPECT_EQ(ics_file_name(name), file) << name;
}

TEST(OpenRules, EventContentIsACalendarOfBoundedSize) {
  const std::string head = "BEGIN:VCALENDAR\r\n";
  const auto of_size = [&](std::size_t size) {
    std::string text = head + std::string(size - head.size() - 13, 'x') + "END:VCALENDAR";
    return text;
  };
  const std::pair<std::string, bool> cases[] = {
      {head + "END:VCALENDAR", true},
      {head + "END:VCALENDAR\r\n \t", true},
      {of_size(65536), true},
      {of_size(65537), false},
      {"BEGIN:VCALENDAR\nEND:VCALENDAR", false},
      {"BEGIN:VCALENDAR\r\n", false},
      {std::string(16, 'x'), false},
      {head + "END:VCALENDAR x", false},
      {"begin:vcalendar\r\nEND:VCALENDAR", false},
  };
  for (const auto& [content, valid] : cases)
    EXPECT_EQ(ics_content_valid(content), valid) << content.substr(0, 40);
}

}  // namespace
}  // namespace shell::bridge
