#include "config/app_context.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <regex>

#include "config/embedded_data.h"

namespace shell::config {
namespace {

TEST(AppContext, CarriesTheApplicationsOwnSettings) {
  auto context = build_app_context(embedded_assets());
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->package.version, (SemVer{.major = 0, .minor = 10, .patch = 4}));
  EXPECT_EQ(context->package.name, "Brevanto");
  EXPECT_EQ(context->package.package_name, "brevanto-desktop");
  EXPECT_EQ(context->package.description, "Brevanto — локальная сводка по почте");
  EXPECT_TRUE(context->package.authors.empty());
  const std::string policy = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'";
  EXPECT_EQ(policy.size(), 71u);
  EXPECT_EQ(context->config.content_security_policy, policy);
  EXPECT_EQ(context->config.updater, nlohmann::json({{"endpoints", {build_settings().update_endpoint}},
                                                     {"pubkey", build_settings().update_pubkey}}));
  EXPECT_EQ(context->default_window_icon.rgba.size(), 4096u);
  EXPECT_TRUE(context->manifests.contains("__app-acl__"));
}

// The release key is a build setting without a default: a build without it embeds none (and has no updater
// client); one with it embeds a well-formed key that is never the test key, whose secret is in the
// repository.
TEST(AppContext, EmbedsAWellFormedUpdateSetting) {
  const BuildSettings settings = build_settings();
  EXPECT_TRUE(std::regex_match(settings.update_endpoint, std::regex("https://[^/]+/updates/latest\\.json")));
  EXPECT_TRUE(std::regex_match(settings.identifier, std::regex("[a-z0-9-]+(\\.[a-z0-9-]+)+")));
  std::ifstream test_key_file(std::string(BREVANTO_FIXTURES_DIR) + "/update_test_key.pub");
  std::string test_key_comment, test_key;
  ASSERT_TRUE(std::getline(test_key_file, test_key_comment) && std::getline(test_key_file, test_key));
  if (settings.update_pubkey.empty()) return;
  ASSERT_EQ(settings.update_pubkey.size(), 152u);
  std::string file(152, '\0');
  std::size_t length = 0;
  ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(file.data()), file.size(),
                              settings.update_pubkey.data(), settings.update_pubkey.size(), nullptr, &length,
                              nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  file.resize(length);
  EXPECT_TRUE(
      std::regex_match(file, std::regex("untrusted comment: [^\n]*[0-9A-F]{16}\nRW[A-Za-z0-9+/]{54}\n")));
  EXPECT_EQ(file.find(test_key), std::string::npos) << "the build embeds the test key";
}

TEST(AppContext, HandsTheBuilderTheSameValues) {
  auto context = build_app_context(embedded_assets());
  ASSERT_TRUE(context);
  const std::size_t files = context->assets.files.size();
  const platform::AppConfig config = to_platform_config(*context);
  EXPECT_EQ(config.product_name, "Brevanto");
  EXPECT_EQ(config.version, "0.10.4");
  EXPECT_EQ(config.identifier, build_settings().identifier);
  EXPECT_EQ(config.updater_endpoint, build_settings().update_endpoint);
  EXPECT_EQ(config.updater_pubkey, build_settings().update_pubkey);
  EXPECT_EQ(config.assets.files.size(), files);
  EXPECT_EQ(config.default_window_icon.width, 32u);
  EXPECT_EQ(config.manifests.size(), context->manifests.size());
}

TEST(AppContext, FailsWhenTheVersionIsNotSemantic) {
  EmbeddedConfig config = embedded_config();
  config.version = "0.10";
  auto context = assemble_app_context(config, {});
  ASSERT_FALSE(context);
  EXPECT_NE(context.error().find("\"0.10\""), std::string::npos) << context.error();
  EXPECT_EQ(context.error().find('\n'), std::string::npos);
}

TEST(SemVer, ParsesOnlySemanticVersions) {
  const std::pair<const char*, bool> cases[] = {
      {"0.10.4", true},   {"1.2.3-rc.1+build.05", true},
      {"0.0.0", true},    {"1.2.3-0a.x-y", true},
      {"0.10", false},    {"01.2.3", false},
      {"1.2.3-", false},  {"1.2.3-01", false},
      {"v1.2.3", false},  {"1.2.3+", false},
      {"1..3", false},    {"1.2.3-a..b", false},
      {"1.2.3.4", false}, {"18446744073709551616.0.0", false},
      {"1.2.3 ", false},  {"", false},
  };
  for (const auto& [text, valid] : cases) {
    auto version = parse_semver(text);
    EXPECT_EQ(version.has_value(), valid) << '"' << text << '"';
    if (version) {
      EXPECT_EQ(version->to_string(), text);
    }
  }
}

}  // namespace
}  // namespace shell::config
