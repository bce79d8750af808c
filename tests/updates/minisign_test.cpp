#include "platform/updater/minisign.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shell::platform::updater {
namespace {

constexpr const char* KEY_LINE = "RWSxbwH9uXwH3lCl57WeX6zp0seacSaEwaYxfHiGV9iCiNpD4BzWtyNI";

// Empty base64 pieces are refused as malformed, never handed to the decoder as a null buffer (the
// sanitizer build stops on that).
TEST(Minisign, EmptyPiecesAreRefusedCleanly) {
  for (const std::string text : {"", "\n", "untrusted comment: k\n\n", "untrusted comment: k\r\n\r\n"}) {
    EXPECT_FALSE(parse_public_key(text)) << '"' << text << '"';
    EXPECT_FALSE(parse_embedded_public_key(text)) << '"' << text << '"';
  }
  const auto key = parse_public_key(std::string("untrusted comment: k\n") + KEY_LINE + "\n");
  ASSERT_TRUE(key) << key.error();
  const std::vector<std::uint8_t> data;
  for (const std::string sig : {"untrusted comment: s\n\ntrusted comment: t\n\n",
                                "untrusted comment: s\n\ntrusted comment: t\nAAAA\n"})
    EXPECT_EQ(verify_minisign(data, sig, *key).error(), "malformed signature") << sig;
}

}  // namespace
}  // namespace shell::platform::updater
