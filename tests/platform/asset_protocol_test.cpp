/*
 * Checks serve_asset against a table of Brotli-packed files. A known path is unpacked and served
 * with its MIME type, and the root with a query string is served as /index.html. Only HTML carries
 * a content security policy, with the table's script hashes added to script-src. An unknown path
 * gives 404, and bytes that do not unpack give 500.
 */
#include "platform/linux/asset_protocol.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

namespace shell::platform::linux {
namespace {

std::vector<unsigned char> pack(const std::string& text) {
  // The buffer starts at Brotli's worst-case size for the input, so one compress call fits, and it
  // is then cut to the size the encoder reports.
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()));
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

TEST(AssetProtocol, ServesUnpackedFilesAndAddsScriptHashesToHtmlPolicy) {
  AssetTable assets;
  assets.files["/index.html"] = pack("<!doctype html><title>Brevanto</title>");
  assets.files["/splash.js"] = pack("window.bvStage = () => {};");
  // Three raw bytes stand in for a file whose unpacking fails; the test expects status 500 for it
  // below.
  assets.files["/broken.css"] = {1, 2, 3};
  assets.script_hashes = {"'sha256-abc='"};
  const std::string policy = "default-src 'none'; script-src 'self'; style-src 'self'";

  const auto page = serve_asset(assets, policy, "/?x=1");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.mime, "text/html");
  EXPECT_EQ(page.body, "<!doctype html><title>Brevanto</title>");
  // The hash goes at the end of the existing script-src directive, and the other directives keep
  // their text and order.
  EXPECT_EQ(page.content_security_policy,
            "default-src 'none'; script-src 'self' 'sha256-abc='; style-src 'self'");

  const auto script = serve_asset(assets, policy, "/splash.js");
  EXPECT_EQ(script.mime, "text/javascript");
  // A script gets an empty policy: only the HTML page carries one.
  EXPECT_EQ(script.content_security_policy, "");
  EXPECT_EQ(serve_asset(assets, policy, "/missing.png").status, 404);
  EXPECT_EQ(serve_asset(assets, policy, "/broken.css").status, 500);
  // With no script-src in the policy, a new directive is appended after "; " that holds just the
  // hashes.
  EXPECT_EQ(policy_with_script_hashes("default-src 'none'", {"'sha256-x='"}),
            "default-src 'none'; script-src 'sha256-x='");
}

}  // namespace
}  // namespace shell::platform::linux
