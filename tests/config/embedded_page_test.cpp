#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <spng.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "config/embedded_assets.h"
#include "config/embedded_config.h"
#include "config/embedded_data.h"

namespace shell::config {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

const fs::path SOURCE_DIR = BREVANTO_SOURCE_DIR;

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes brotli(const Bytes& input) {
  std::size_t size = BrotliEncoderMaxCompressedSize(input.size()) + 64;
  Bytes out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(), input.data(),
                                    &size, out.data()));
  out.resize(size);
  return out;
}

TEST(EmbeddedPage, HoldsEveryPageFileAsABrotliStreamOfItsBytes) {
  std::map<std::string, Bytes> expected;
  for (const auto& entry : fs::recursive_directory_iterator(SOURCE_DIR / "ui")) {
    if (entry.is_regular_file() && !entry.path().filename().string().starts_with(".")) {
      expected["/" + fs::relative(entry.path(), SOURCE_DIR / "ui").generic_string()] =
          read_file(entry.path());
    }
  }
  const platform::AssetTable table = embedded_assets();
  std::map<std::string, Bytes> embedded;
  for (const auto& [path, stream] : table.files) {
    auto bytes = read_asset(table, path);
    ASSERT_TRUE(bytes) << bytes.error();
    embedded[path] = *bytes;
  }
  EXPECT_EQ(embedded, expected);
  if (expected.contains("/index.html")) {
    EXPECT_EQ(table.inline_hashes.at("/index.html"), std::vector<std::string>{});
  }
}

TEST(EmbeddedPage, CarriesTheSha256OfThePageScriptAsItsScriptHash) {
  ASSERT_EQ(sodium_init() < 0, false);
  const fs::path script = SOURCE_DIR / "ui" / "splash.js";
  std::vector<std::string> expected;
  if (fs::exists(script)) {
    Bytes bytes = read_file(script);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, bytes.data(), bytes.size());
    char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    expected.push_back("'sha256-" + std::string(base64) + "'");
  }
  EXPECT_EQ(embedded_assets().script_hashes, expected);
}

TEST(EmbeddedPage, AddsTheScriptHashesToScriptSrcOfHtmlPagesOnly) {
  platform::AssetTable table;
  table.script_hashes = {"'sha256-AAA='"};
  table.inline_hashes["/index.html"] = {"'sha256-BBB='"};
  const std::string policy = CONTENT_SECURITY_POLICY;
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {policy, "/index.html",
       "default-src 'none'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='; style-src 'self'; img-src 'self'"},
      {policy, "/other.html",
       "default-src 'none'; script-src 'self' 'sha256-AAA='; style-src 'self'; img-src 'self'"},
      {policy, "/splash.js", policy},
      {policy, "/splash.css", policy},
      {"default-src 'self'; script-src-elem 'none'", "/index.html",
       "default-src 'self'; script-src-elem 'none'; script-src 'sha256-AAA=' 'sha256-BBB='"},
  };
  for (const auto& [csp, path, expected] : cases) {
    EXPECT_EQ(page_content_security_policy(csp, table, path), expected) << path;
  }
  EXPECT_EQ(page_content_security_policy(policy, platform::AssetTable{}, "/index.html"), policy);
}

TEST(EmbeddedPage, DecompressesLargeStreamsAndRefusesDamagedOnes) {
  Bytes original(200000);
  std::mt19937 random(7);
  for (auto& byte : original) byte = static_cast<unsigned char>(random() % 16);  // compressible, many chunks
  const Bytes stream = brotli(original);
  EXPECT_EQ(decompress_asset(stream), original);

  Bytes truncated(stream.begin(), stream.end() - 8);
  Bytes trailing = stream;
  trailing.push_back(0);
  Bytes garbage = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  for (const Bytes* damaged : {&truncated, &trailing, &garbage}) EXPECT_FALSE(decompress_asset(*damaged));

  platform::AssetTable table;
  table.files["/broken.js"] = garbage;
  EXPECT_FALSE(read_asset(table, "/broken.js"));
  EXPECT_FALSE(read_asset(table, "/missing.js"));
}

TEST(WindowIcon, IsTheDecodedIconPngAs4096RgbaBytes) {
  const Bytes png = read_file(SOURCE_DIR / "src/config/icons/32x32.png");
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
  ASSERT_EQ(spng_set_png_buffer(ctx.get(), png.data(), png.size()), 0);
  Bytes decoded(4096);
  ASSERT_EQ(spng_decode_image(ctx.get(), decoded.data(), decoded.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS),
            0);

  const platform::Image icon = embedded_window_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  EXPECT_EQ(icon.rgba, decoded);
}

}  // namespace
}  // namespace shell::config
